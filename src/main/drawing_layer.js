// An offscreen canvas holding finished drawings (strokes or arrows) of the
// same device size as the overlay, so a frame blits them instead of
// stroking every segment again.

export function createDrawingLayer(makeCanvas, drawItem) {
  return {
    makeCanvas,
    drawItem,
    canvas: null,
    ctx: null,
    list: null, // the state array whose items [0, drawn) are on the layer
    drawn: 0,
    key: '', // size and settings the pixels were drawn with
  };
}

function ensureCanvas(layer, width, height) {
  if (!layer.canvas) {
    layer.canvas = layer.makeCanvas(width, height);
    layer.ctx = layer.canvas.getContext('2d');
  }
  if (layer.canvas.width !== width || layer.canvas.height !== height) {
    layer.canvas.width = width;
    layer.canvas.height = height;
  } else {
    layer.ctx.setTransform(1, 0, 0, 1, 0, 0);
    layer.ctx.clearRect(0, 0, width, height);
  }
}

function drawRange(layer, list, from, dpr) {
  const ctx = layer.ctx;
  ctx.save();
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  for (let i = from; i < list.length; i++) layer.drawItem(ctx, list[i]);
  ctx.restore();
}

// Brings the layer up to date with list and says what changed:
// {kind: 'none'}, {kind: 'added', from} when items from index `from` were
// appended, or {kind: 'rebuilt'} when its pixels were replaced.
export function syncLayer(layer, list, width, height, dpr, key) {
  const fullKey = `${width}x${height}@${dpr}|${key}`;
  if (list.length === 0) {
    const changed = layer.drawn > 0;
    // Release the backing store while there is nothing to keep.
    if (layer.canvas) {
      layer.canvas.width = 0;
      layer.canvas.height = 0;
      layer.canvas = null;
      layer.ctx = null;
    }
    layer.list = list;
    layer.drawn = 0;
    layer.key = fullKey;
    return { kind: changed ? 'rebuilt' : 'none' };
  }
  if (layer.list === list && layer.key === fullKey && layer.canvas && list.length >= layer.drawn) {
    if (list.length === layer.drawn) return { kind: 'none' };
    const from = layer.drawn;
    drawRange(layer, list, from, dpr);
    layer.drawn = list.length;
    return { kind: 'added', from };
  }
  ensureCanvas(layer, width, height);
  drawRange(layer, list, 0, dpr);
  layer.list = list;
  layer.drawn = list.length;
  layer.key = fullKey;
  return { kind: 'rebuilt' };
}

export function hasPixels(layer) {
  return layer.canvas !== null && layer.drawn > 0;
}

// An offscreen canvas for the stroke in progress. Segment i of a stroke
// depends on points i-1, i and i+1, so every segment but the last is final
// once the next point has arrived; those settled segments are drawn here
// once, and only the last segment (or a one-point dot) is drawn per frame.

import { beginStroke, strokeSegment } from './annotation.js';

export function createCurrentStrokeLayer(makeCanvas) {
  return { makeCanvas, canvas: null, ctx: null, stroke: null, settled: 0, key: '' };
}

function reset(layer, width, height) {
  if (!layer.canvas) {
    layer.canvas = layer.makeCanvas(width, height);
    layer.ctx = layer.canvas.getContext('2d');
  } else if (layer.canvas.width !== width || layer.canvas.height !== height) {
    layer.canvas.width = width;
    layer.canvas.height = height;
  } else {
    layer.ctx.setTransform(1, 0, 0, 1, 0, 0);
    layer.ctx.clearRect(0, 0, width, height);
  }
  layer.settled = 0;
}

function release(layer) {
  if (layer.canvas) {
    layer.canvas.width = 0;
    layer.canvas.height = 0;
  }
  layer.canvas = null;
  layer.ctx = null;
  layer.settled = 0;
}

// Draws the segments of `stroke` that settled since the last call. Returns
// true when the layer had to be started over (a new stroke, a new size or
// new widths), false when it only grew.
export function syncCurrentStroke(layer, stroke, width, height, dpr, minW, maxW) {
  const key = `${width}x${height}@${dpr}|${minW},${maxW}`;
  const restarted = stroke !== layer.stroke || key !== layer.key;
  layer.stroke = stroke;
  layer.key = key;
  const settle = stroke ? stroke.points.length - 2 : 0;
  if (settle <= 0) {
    release(layer);
    return restarted;
  }
  if (restarted || !layer.canvas) reset(layer, width, height);
  if (settle > layer.settled) {
    const ctx = layer.ctx;
    ctx.save();
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    beginStroke(ctx, stroke.color);
    for (let i = layer.settled + 1; i <= settle; i++) strokeSegment(ctx, stroke.points, i, minW, maxW);
    ctx.restore();
    ctx.restore();
    layer.settled = settle;
  }
  return restarted;
}

export function hasSettled(layer) {
  return layer.canvas !== null && layer.settled > 0;
}

// The incremental renderer: draws a frame only when something on screen
// changed, and then only inside the changed regions, so that every pixel it
// repaints gets what a full redraw would give it. Finished strokes, the
// settled part of the stroke in progress and finished arrows live on
// offscreen layers, each drawn once and blitted in its place in the layer
// order. Where WebKit composites, the dim is not drawn here: the compositor
// shows it below the canvas (spotlight_pieces.js), so the canvas holds pixels
// only while there are pulses, chips or drawings. Where it paints the page
// in software, only the damaged rectangles, the dim is the canvas's first
// layer (drawsDim), and a move repaints only around the old and the new hole.

import { fillDim, cutHole } from './spotlight.js';
import { prunePulses, drawPulse } from './clicks.js';
import { drawArrow, drawPaintStroke, beginStroke, strokeSegment, drawDot } from './annotation.js';
import { pruneChips, shownChips, setChipText, measureChips, chipRow, drawChipRow } from './keystrokes.js';
import {
  spotlightRect,
  pulseRect,
  arrowRect,
  strokeRect,
  strokePointsRect,
  segmentRect,
  chipRowRect,
  clampRect,
  closeRegions,
  unionRect,
  intersects,
  area,
} from './bounds.js';
import { createDrawingLayer, syncLayer, hasPixels } from './drawing_layer.js';
import { createCurrentStrokeLayer, syncCurrentStroke, hasSettled } from './current_stroke_layer.js';

// Above this share of the canvas one full repaint is as cheap as regions.
const FULL_REDRAW_SHARE = 0.6;

// Whether the dim shows: where the canvas draws it, it then holds pixels.
function dimShown(state) {
  return state.spotlightOn && state.dimAlpha > 0;
}

// Whether a frame may put anything on the canvas: the state behind every
// part of holdsPixels (the dim where the canvas draws it, pulses, shown
// chips, strokes and arrows, finished or not), before pruning.
function mayDrawOnCanvas(state, drawsDim) {
  return (
    (drawsDim && dimShown(state)) ||
    state.clicks.length > 0 ||
    (state.keysOn && state.keyChips.length > 0) ||
    state.paintCurrent !== null ||
    state.drawing !== null ||
    state.paintStrokes.length > 0 ||
    state.arrows.length > 0
  );
}

export function createIncrementalRenderer(ctx, makeCanvas, { drawsDim = false } = {}) {
  const widths = { min: 1.5, max: 8 };
  const r = {
    ctx,
    drawsDim,
    widths,
    strokes: createDrawingLayer(makeCanvas, (c, stroke) => drawPaintStroke(c, stroke, widths.min, widths.max)),
    current: createCurrentStrokeLayer(makeCanvas),
    arrows: createDrawingLayer(makeCanvas, drawArrow),
    last: null, // what the previous frame showed
  };
  return {
    continuous: false,
    // The backing store was reset (a resize): repaint everything next frame.
    invalidate() {
      r.last = null;
    },
    render(state, dpr, now) {
      return renderFrame(r, state, dpr, now);
    },
    // Whether a frame may put anything on the canvas (see mayDrawOnCanvas).
    mayDraw(state) {
      return mayDrawOnCanvas(state, r.drawsDim);
    },
    // Whether the last frame left anything on the canvas.
    holdsPixels() {
      return r.last !== null && r.last.holdsPixels;
    },
  };
}

function chipLayout(ctx, state, cssW, cssH) {
  const chips = shownChips(state);
  ctx.save();
  setChipText(ctx);
  const widths = measureChips(ctx, chips);
  ctx.restore();
  return { chips, widths, row: chipRow(widths, cssW, cssH, state.keysPos) };
}

// The part of the stroke in progress drawn directly in a frame: its last
// segment, or its dot while it has one point.
function liveStrokeRect(stroke, minW, maxW, dpr) {
  if (!stroke) return null;
  const n = stroke.points.length;
  return n === 1 ? strokeRect(stroke, minW, maxW, dpr) : segmentRect(stroke.points, n - 1, maxW, dpr);
}

// What a frame shows, with the device rectangle of each moving part. Prunes
// expired pulses and (while shown) chips, as the full redraw's layers do.
function describe(ctx, state, dpr, now, drawsDim) {
  const { width, height } = ctx.canvas;
  const m = state.mouse;
  const dim = drawsDim && dimShown(state);
  prunePulses(state, now);
  let chips = null;
  if (state.keysOn) {
    pruneChips(state, now);
    if (state.keyChips.length > 0) chips = chipLayout(ctx, state, width / dpr, height / dpr);
  }
  const cur = state.paintCurrent;
  const d = state.drawing;
  const { paintMinWidth: minW, paintMaxWidth: maxW } = state;
  return {
    width,
    height,
    dpr,
    strokeWidths: `${minW},${maxW}`,
    dimLook: dim ? `${state.dimAlpha}|${state.edgeBlur}` : '',
    spotKey: dim ? `${m.x},${m.y},${state.spotlightRadius}` : '',
    spotRect: dim ? spotlightRect(m.x, m.y, state.spotlightRadius, dpr) : null,
    pulseRects: state.clicks.map((p) => pulseRect(p, state.clickMaxSize, now, dpr)),
    chips,
    chipRect: chips ? chipRowRect(chips.row, chips.widths, dpr) : null,
    current: cur,
    currentCount: cur ? cur.points.length : 0,
    currentRect: null, // the whole stroke in progress, grown frame by frame
    liveRect: liveStrokeRect(cur, minW, maxW, dpr),
    drawingKey: d ? `${d.x1},${d.y1},${d.x2},${d.y2},${d.color}` : '',
    drawingRect: d ? arrowRect(d, dpr) : null,
  };
}

function needsFullRepaint(last, next) {
  return (
    !last ||
    last.width !== next.width ||
    last.height !== next.height ||
    last.dpr !== next.dpr ||
    last.strokeWidths !== next.strokeWidths ||
    last.dimLook !== next.dimLook
  );
}

function renderFrame(r, state, dpr, now) {
  const ctx = r.ctx;
  const last = r.last;
  const next = describe(ctx, state, dpr, now, r.drawsDim);
  const { width, height } = next;
  const { paintMinWidth: minW, paintMaxWidth: maxW } = state;
  r.widths.min = minW;
  r.widths.max = maxW;

  let full = needsFullRepaint(last, next);
  const dirty = [];
  const add = (rect) => {
    if (rect) dirty.push(rect);
  };

  // Finished drawings move onto their layers; their area is repainted from
  // the layer, since they were drawn directly while in progress.
  for (const [layer, list, rectOf, key] of [
    [r.strokes, state.paintStrokes, (s) => strokeRect(s, minW, maxW, dpr), next.strokeWidths],
    [r.arrows, state.arrows, (a) => arrowRect(a, dpr), ''],
  ]) {
    const change = syncLayer(layer, list, width, height, dpr, key);
    if (change.kind === 'rebuilt') full = true;
    else if (change.kind === 'added') for (let i = change.from; i < list.length; i++) add(rectOf(list[i]));
  }

  // The stroke in progress changes only around its newest points.
  const cur = next.current;
  syncCurrentStroke(r.current, cur, width, height, dpr, minW, maxW);
  if (last && cur && cur === last.current) {
    next.currentRect = last.currentRect;
    if (next.currentCount !== last.currentCount) {
      // The former last segment turns from a line into a curve, and new
      // segments follow it.
      const from = Math.max(0, last.currentCount - 2);
      const grown = strokePointsRect(cur.points, from, next.currentCount, minW, maxW, dpr);
      add(grown);
      next.currentRect = unionRect(last.currentRect, grown);
    }
  } else {
    if (last) add(last.currentRect);
    next.currentRect = cur ? strokeRect(cur, minW, maxW, dpr) : null;
    add(next.currentRect);
  }

  if (last) {
    if (next.spotKey !== last.spotKey) {
      add(last.spotRect);
      add(next.spotRect);
    }
    for (const rect of last.pulseRects) add(rect);
    add(last.chipRect);
    if (next.drawingKey !== last.drawingKey) {
      add(last.drawingRect);
      add(next.drawingRect);
    }
  }
  for (const rect of next.pulseRects) add(rect);
  add(next.chipRect);

  next.holdsPixels =
    next.spotRect !== null ||
    next.pulseRects.length > 0 ||
    next.chipRect !== null ||
    next.currentRect !== null ||
    next.drawingRect !== null ||
    hasPixels(r.strokes) ||
    hasPixels(r.arrows);
  r.last = next;

  const whole = { x0: 0, y0: 0, x1: width, y1: height };
  let regions = [whole];
  if (!full) {
    const clamp = (list) => list.map((rect) => rect && clampRect(rect, width, height)).filter(Boolean);
    regions = closeRegions(clamp(dirty), clamp(directShapes(next)));
    if (regions.reduce((sum, rect) => sum + area(rect), 0) > FULL_REDRAW_SHARE * width * height) {
      regions = [whole];
    }
  }
  if (regions.length > 0) drawRegions(r, state, next, now, regions);
  return next.pulseRects.length > 0 || next.chipRect !== null;
}

// What a frame draws directly besides the dim's fill and the layer blits:
// the spotlight's circle where the canvas draws the dim, pulses, the live
// end of the stroke in progress, the arrow in progress and the chip row,
// each with the full reach of its shadow. Regions grow until each lies
// wholly inside one region or outside all, so these items are drawn
// unclipped, exactly as the full redraw draws them.
// NOTE: a clip edge that crosses a path changes how Skia antialiases the
// whole path, so no item may be cut by a region.
function directShapes(next) {
  return [next.spotRect, ...next.pulseRects, next.liveRect, next.drawingRect, next.chipRect];
}

function touches(rect, region) {
  return rect !== null && intersects(rect, region);
}

function scaled(ctx, dpr, draw) {
  ctx.save();
  ctx.scale(dpr, dpr);
  draw();
  ctx.restore();
}

function drawLiveStroke(ctx, stroke, minW, maxW) {
  const points = stroke.points;
  if (points.length === 1) {
    drawDot(ctx, points[0], stroke.color, minW);
    return;
  }
  beginStroke(ctx, stroke.color);
  strokeSegment(ctx, points, points.length - 1, minW, maxW);
  ctx.restore();
}

// Repaints each region with the layers in their order: the dim where the
// canvas draws it, pulses, finished strokes, the stroke in progress,
// finished arrows, the arrow in progress, chips. The dim's fill and the
// layers' blits cover exactly the region, a pixel-aligned rectangle, which
// gives the pixels of a fill or a blit of the whole canvas there.
// NOTE: WebKit takes any fill or blit that covers the whole canvas for a
// change of every pixel, whatever the clip, and where it paints in software
// it then repaints the whole screen.
function drawRegions(r, state, next, now, regions) {
  const ctx = r.ctx;
  const dpr = next.dpr;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  for (const region of regions) {
    const { x0, y0 } = region;
    const w = region.x1 - x0;
    const h = region.y1 - y0;
    const blit = (layer) => ctx.drawImage(layer, x0, y0, w, h, x0, y0, w, h);
    ctx.clearRect(x0, y0, w, h);
    if (next.spotRect) {
      fillDim(ctx, state, x0, y0, w, h);
      // The hole lies wholly inside any region it touches (directShapes).
      if (touches(next.spotRect, region)) scaled(ctx, dpr, () => cutHole(ctx, state));
    }
    scaled(ctx, dpr, () => {
      state.clicks.forEach((pulse, i) => {
        if (touches(next.pulseRects[i], region)) drawPulse(ctx, pulse, state.clickMaxSize, now);
      });
    });
    if (hasPixels(r.strokes)) blit(r.strokes.canvas);
    if (hasSettled(r.current)) blit(r.current.canvas);
    if (state.paintCurrent && touches(next.liveRect, region)) {
      scaled(ctx, dpr, () => drawLiveStroke(ctx, state.paintCurrent, state.paintMinWidth, state.paintMaxWidth));
    }
    if (hasPixels(r.arrows)) blit(r.arrows.canvas);
    scaled(ctx, dpr, () => {
      if (state.drawing && touches(next.drawingRect, region)) drawArrow(ctx, state.drawing);
      if (next.chips && touches(next.chipRect, region)) {
        ctx.save();
        setChipText(ctx);
        drawChipRow(ctx, next.chips.chips, next.chips.widths, next.chips.row, state.keyFadeMs, now);
        ctx.restore();
      }
    });
  }
}

// The incremental renderer: draws a frame only when something on screen
// changed, and then only inside the changed rectangles, clipped so that
// every pixel it repaints gets exactly the layers a full redraw would give
// it. Finished strokes and arrows live on two offscreen layers, drawn once;
// the stroke in progress sits between them, as in the full redraw.

import { drawSpotlight } from './spotlight.js';
import { prunePulses, drawPulse } from './clicks.js';
import { drawArrow, drawPaintStroke, beginStroke, strokeSegment, drawDot } from './annotation.js';
import {
  pruneChips,
  shownChips,
  setChipText,
  measureChips,
  chipRow,
  drawChipRow,
} from './keystrokes.js';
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

// Above this share of the canvas one full-size clip is cheaper than many.
const FULL_REDRAW_SHARE = 0.6;

export function createIncrementalRenderer(ctx, makeCanvas) {
  const widths = { min: 1.5, max: 8 };
  const r = {
    ctx,
    strokes: createDrawingLayer(makeCanvas, (c, stroke) =>
      drawPaintStroke(c, stroke, widths.min, widths.max),
    ),
    arrows: createDrawingLayer(makeCanvas, drawArrow),
    widths,
    last: null,
  };
  return {
    continuous: false,
    // The backing store was reset (resize): repaint everything next frame.
    invalidate() {
      r.last = null;
    },
    render(state, dpr, now) {
      return renderFrame(r, state, dpr, now);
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

function describe(state, dpr, now, width, height, ctx) {
  const cssW = width / dpr;
  const cssH = height / dpr;
  const m = state.mouse;
  prunePulses(state, now);
  let chips = null;
  if (state.keysOn) {
    pruneChips(state, now);
    if (state.keyChips.length > 0) chips = chipLayout(ctx, state, cssW, cssH);
  }
  const cur = state.paintCurrent;
  const d = state.drawing;
  return {
    width,
    height,
    dpr,
    now,
    spotlightOn: state.spotlightOn,
    dimAlpha: state.dimAlpha,
    edgeBlur: state.edgeBlur,
    strokeWidths: `${state.paintMinWidth},${state.paintMaxWidth}`,
    spotKey: state.spotlightOn ? `${m.x},${m.y},${state.spotlightRadius}` : '',
    spotRect: state.spotlightOn ? spotlightRect(m.x, m.y, state.spotlightRadius, dpr) : null,
    pulseRects: state.clicks.map((p) => pulseRect(p, state.clickMaxSize, now, dpr)),
    chips,
    chipRect: chips ? chipRowRect(chips.row, chips.widths, dpr) : null,
    current: cur,
    currentCount: cur ? cur.points.length : 0,
    currentRect: null, // filled in by the caller, which knows the last frame
    drawingKey: d ? `${d.x1},${d.y1},${d.x2},${d.y2},${d.color}` : '',
    drawingRect: d ? arrowRect(d, dpr) : null,
  };
}

function renderFrame(r, state, dpr, now) {
  const ctx = r.ctx;
  const { width, height } = ctx.canvas;
  const last = r.last;
  const next = describe(state, dpr, now, width, height, ctx);
  const minW = state.paintMinWidth;
  const maxW = state.paintMaxWidth;
  r.widths.min = minW;
  r.widths.max = maxW;

  let full =
    !last ||
    last.width !== width ||
    last.height !== height ||
    last.dpr !== dpr ||
    last.spotlightOn !== next.spotlightOn ||
    last.strokeWidths !== next.strokeWidths ||
    (next.spotlightOn && (last.dimAlpha !== next.dimAlpha || last.edgeBlur !== next.edgeBlur));
  const rects = [];
  const add = (rect) => {
    if (rect) rects.push(rect);
  };

  // Finished drawings move onto their layers; their area is repainted from
  // the layer, since it was drawn directly while in progress.
  for (const [layer, list, rectOf, key] of [
    [r.strokes, state.paintStrokes, (s) => strokeRect(s, minW, maxW, dpr), next.strokeWidths],
    [r.arrows, state.arrows, (a) => arrowRect(a, dpr), ''],
  ]) {
    const change = syncLayer(layer, list, width, height, dpr, key);
    if (change.kind === 'rebuilt') full = true;
    else if (change.kind === 'added') for (let i = change.from; i < list.length; i++) add(rectOf(list[i]));
  }

  // The stroke in progress: only its last segments change as points arrive.
  const cur = next.current;
  if (last && cur && cur === last.current) {
    if (next.currentCount !== last.currentCount) {
      // Segment i uses points i-1 to i+1: the former last segment turns
      // from a line into a curve, and new segments follow it.
      const from = Math.max(0, last.currentCount - 2);
      const grown = strokePointsRect(cur.points, from, next.currentCount, minW, maxW, dpr);
      add(grown);
      next.currentRect = unionRect(last.currentRect, grown);
    } else {
      next.currentRect = last.currentRect;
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

  r.last = next;
  const animating = next.pulseRects.length > 0 || next.chipRect !== null;

  const whole = { x0: 0, y0: 0, x1: width, y1: height };
  let regions = [whole];
  if (!full) {
    const clamp = (list) => list.map((rect) => rect && clampRect(rect, width, height)).filter(Boolean);
    const shapes = itemRects(state, next, dpr);
    // The hole's circle must not be cut by a clip edge either.
    if (next.spotRect) shapes.push(next.spotRect);
    regions = closeRegions(clamp(rects), clamp(shapes));
    if (regions.reduce((sum, rect) => sum + area(rect), 0) > FULL_REDRAW_SHARE * width * height) {
      regions = [whole];
    }
  }
  if (regions.length > 0) drawRegions(r, state, next, dpr, now, regions);
  return animating;
}

// Everything a frame draws directly apart from the spotlight: the pulses,
// the arrow in progress, the chip row and the segments of the stroke in
// progress, each with the full reach of its shadow. Regions grow until each
// of these lies wholly inside one region or outside all, so these items are
// drawn unclipped, exactly as the full redraw draws them.
// NOTE: a clip edge that crosses a path changes how Skia antialiases the
// whole path, and on the GPU canvas even a clip around a blurred shadow can
// change the blur; drawing contained items without a clip avoids both.
function itemRects(state, next, dpr) {
  const rects = [...next.pulseRects];
  if (next.drawingRect) rects.push(next.drawingRect);
  if (next.chipRect) rects.push(next.chipRect);
  const cur = state.paintCurrent;
  if (cur) {
    const { paintMinWidth: minW, paintMaxWidth: maxW } = state;
    if (cur.points.length === 1) rects.push(strokeRect(cur, minW, maxW, dpr));
    for (let i = 1; i < cur.points.length; i++) rects.push(segmentRect(cur.points, i, maxW, dpr));
  }
  return rects;
}

function touches(rect, regions) {
  return rect !== null && regions.some((region) => intersects(rect, region));
}

function drawCurrentStroke(ctx, stroke, minW, maxW, dpr, regions) {
  const points = stroke.points;
  if (points.length === 1) {
    if (touches(strokeRect(stroke, minW, maxW, dpr), regions)) drawDot(ctx, points[0], stroke.color, minW);
    return;
  }
  beginStroke(ctx, stroke.color);
  for (let i = 1; i < points.length; i++) {
    if (touches(segmentRect(points, i, maxW, dpr), regions)) strokeSegment(ctx, points, i, minW, maxW);
  }
  ctx.restore();
}

// Repaints each region with the layers in their order: spotlight, pulses,
// finished strokes, the stroke in progress, finished arrows, the arrow in
// progress, chips. The spotlight and the layer blits cover the canvas and
// are clipped to the region (a single pixel-aligned rectangle, which leaves
// the hole's edge as unclipped as long as the circle lies inside it);
// every other item lies wholly inside the region and is drawn unclipped.
function drawRegions(r, state, next, dpr, now, regions) {
  const ctx = r.ctx;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  for (const region of regions) {
    ctx.clearRect(region.x0, region.y0, region.x1 - region.x0, region.y1 - region.y0);
    drawRegion(r, state, next, dpr, now, region);
  }
}

function clipped(ctx, region, draw) {
  ctx.save();
  ctx.beginPath();
  ctx.rect(region.x0, region.y0, region.x1 - region.x0, region.y1 - region.y0);
  ctx.clip();
  draw();
  ctx.restore();
}

function scaled(ctx, dpr, draw) {
  ctx.save();
  ctx.scale(dpr, dpr);
  draw();
  ctx.restore();
}

function drawRegion(r, state, next, dpr, now, region) {
  const ctx = r.ctx;
  const regions = [region];
  if (state.spotlightOn) {
    clipped(ctx, region, () => scaled(ctx, dpr, () => drawSpotlight(ctx, state, next.width / dpr, next.height / dpr)));
  }
  scaled(ctx, dpr, () => {
    state.clicks.forEach((pulse, i) => {
      if (touches(next.pulseRects[i], regions)) drawPulse(ctx, pulse, state.clickMaxSize, now);
    });
  });
  if (hasPixels(r.strokes)) clipped(ctx, region, () => ctx.drawImage(r.strokes.canvas, 0, 0));
  if (state.paintCurrent) {
    scaled(ctx, dpr, () =>
      drawCurrentStroke(ctx, state.paintCurrent, state.paintMinWidth, state.paintMaxWidth, dpr, regions),
    );
  }
  if (hasPixels(r.arrows)) clipped(ctx, region, () => ctx.drawImage(r.arrows.canvas, 0, 0));
  scaled(ctx, dpr, () => {
    if (state.drawing && touches(next.drawingRect, regions)) drawArrow(ctx, state.drawing);
    if (next.chips && touches(next.chipRect, regions)) {
      ctx.save();
      setChipText(ctx);
      drawChipRow(ctx, next.chips.chips, next.chips.widths, next.chips.row, state.keyFadeMs, now);
      ctx.restore();
    }
  });
}

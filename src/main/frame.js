// The frame: every layer in its order, in CSS pixel units.

import { drawSpotlight } from './spotlight.js';
import { drawClicks } from './clicks.js';
import { drawPaintStroke, drawArrow } from './annotation.js';
import { drawKeystrokes } from './keystrokes.js';

export function drawStrokes(ctx, state) {
  for (const stroke of state.paintStrokes) {
    drawPaintStroke(ctx, stroke, state.paintMinWidth, state.paintMaxWidth);
  }
  if (state.paintCurrent) {
    drawPaintStroke(ctx, state.paintCurrent, state.paintMinWidth, state.paintMaxWidth);
  }
}

export function drawArrows(ctx, state) {
  for (const arrow of state.arrows) drawArrow(ctx, arrow);
  if (state.drawing) drawArrow(ctx, state.drawing);
}

export function drawLayers(ctx, state, cssW, cssH, now) {
  if (state.spotlightOn) drawSpotlight(ctx, state, cssW, cssH);
  drawClicks(ctx, state, now);
  drawStrokes(ctx, state);
  drawArrows(ctx, state);
  if (state.keysOn) drawKeystrokes(ctx, state, cssW, cssH, now);
}

// Clears the whole backing store and draws every layer.
export function drawFullFrame(ctx, state, dpr, now) {
  const { width, height } = ctx.canvas;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, width, height);
  ctx.save();
  try {
    ctx.scale(dpr, dpr);
    drawLayers(ctx, state, width / dpr, height / dpr, now);
  } finally {
    ctx.restore();
  }
}

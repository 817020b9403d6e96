// Layers 3 and 4: speed-weighted freehand strokes and curved arrows.

export const ARROW_WIDTH = 6;
export const ARROW_SHADOW = 'rgba(0,0,0,0.35)';
export const ARROW_SHADOW_BLUR = 10;
export const ARROW_HEAD = 22;
export const ARROW_MIN_LENGTH = 4;
export const SLOW_SPEED = 0.05;
export const FAST_SPEED = 1.5;
export const STROKE_GLOW_BLUR = 6;
export const DOT_GLOW_BLUR = 8;

// Control point and head corners of an arrow, or null when it is too short
// to draw. The bend lies to the right of the drag direction on screen.
export function arrowGeometry(a) {
  const dx = a.x2 - a.x1;
  const dy = a.y2 - a.y1;
  const len = Math.hypot(dx, dy);
  if (!(len >= ARROW_MIN_LENGTH)) return null;
  const bend = Math.min(80, len * 0.22);
  const cx = (a.x1 + a.x2) / 2 + (-dy / len) * bend;
  const cy = (a.y1 + a.y2) / 2 + (dx / len) * bend;
  const theta = Math.atan2(a.y2 - cy, a.x2 - cx);
  const side = Math.PI / 7;
  const head = [
    [a.x2 - ARROW_HEAD * Math.cos(theta - side), a.y2 - ARROW_HEAD * Math.sin(theta - side)],
    [a.x2 - ARROW_HEAD * Math.cos(theta + side), a.y2 - ARROW_HEAD * Math.sin(theta + side)],
  ];
  return { bend, cx, cy, head };
}

export function drawArrow(ctx, a) {
  const g = arrowGeometry(a);
  if (!g) return;
  ctx.save();
  ctx.strokeStyle = a.color;
  ctx.fillStyle = a.color;
  ctx.lineWidth = ARROW_WIDTH;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.shadowColor = ARROW_SHADOW;
  ctx.shadowBlur = ARROW_SHADOW_BLUR;
  ctx.beginPath();
  ctx.moveTo(a.x1, a.y1);
  ctx.quadraticCurveTo(g.cx, g.cy, a.x2, a.y2);
  ctx.stroke();
  ctx.beginPath();
  ctx.moveTo(a.x2, a.y2);
  ctx.lineTo(g.head[0][0], g.head[0][1]);
  ctx.lineTo(g.head[1][0], g.head[1][1]);
  ctx.closePath();
  ctx.fill();
  ctx.restore();
}

// Width of the segment that starts with points a and b: thick when the hand
// is slow, thin when it is fast, linear between.
export function segmentWidth(a, b, minW, maxW) {
  const dt = Math.max(b.t - a.t, 1);
  const v = Math.hypot(b.x - a.x, b.y - a.y) / dt;
  const u = Math.min(1, Math.max(0, (v - SLOW_SPEED) / (FAST_SPEED - SLOW_SPEED)));
  return maxW - u * (maxW - minW);
}

// Strokes segment i (1 <= i < points.length) of a stroke with the context
// already set up by beginStroke; each segment has its own width.
export function strokeSegment(ctx, points, i, minW, maxW) {
  const a = points[i - 1];
  const b = points[i];
  ctx.lineWidth = segmentWidth(a, b, minW, maxW);
  ctx.beginPath();
  if (i + 1 < points.length) {
    const c = points[i + 1];
    ctx.moveTo((a.x + b.x) / 2, (a.y + b.y) / 2);
    ctx.quadraticCurveTo(b.x, b.y, (b.x + c.x) / 2, (b.y + c.y) / 2);
  } else {
    ctx.moveTo(a.x, a.y);
    ctx.lineTo(b.x, b.y);
  }
  ctx.stroke();
}

export function beginStroke(ctx, color) {
  ctx.save();
  ctx.strokeStyle = color;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.shadowColor = color;
  ctx.shadowBlur = STROKE_GLOW_BLUR;
}

export function drawDot(ctx, point, color, radius) {
  ctx.save();
  ctx.fillStyle = color;
  ctx.shadowColor = color;
  ctx.shadowBlur = DOT_GLOW_BLUR;
  ctx.beginPath();
  ctx.arc(point.x, point.y, radius, 0, Math.PI * 2);
  ctx.fill();
  ctx.restore();
}

export function drawPaintStroke(ctx, stroke, minW, maxW) {
  const points = stroke.points;
  if (points.length === 0) return;
  if (points.length === 1) {
    drawDot(ctx, points[0], stroke.color, minW);
    return;
  }
  beginStroke(ctx, stroke.color);
  for (let i = 1; i < points.length; i++) strokeSegment(ctx, points, i, minW, maxW);
  ctx.restore();
}

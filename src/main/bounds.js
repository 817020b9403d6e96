// Device-pixel rectangles that enclose what each layer item paints,
// including antialiasing and shadow blur, so a redraw clipped to them
// repaints every pixel the item can touch. Rectangles are {x0, y0, x1, y1},
// integer device pixels, x1 and y1 exclusive.

import { pulseAt, PULSE_GLOW_BLUR } from './clicks.js';
import {
  arrowGeometry,
  ARROW_WIDTH,
  ARROW_SHADOW_BLUR,
  STROKE_GLOW_BLUR,
  DOT_GLOW_BLUR,
} from './annotation.js';
import { CHIP_HEIGHT, CHIP_SHADOW_BLUR } from './keystrokes.js';

const AA = 2;

// Canvas shadows ignore the transform, but a scaled blur may still spread
// further on some engines; 2 x blur is beyond the kernel's 1.5 x blur reach.
export function shadowMargin(blur, dpr) {
  return Math.ceil((2 * blur + AA) * Math.max(1, dpr));
}

// CSS box [x0, x1] x [y0, y1] grown by pad CSS px and margin device px.
export function deviceRect(x0, y0, x1, y1, dpr, pad, margin) {
  return {
    x0: Math.floor((x0 - pad) * dpr) - margin,
    y0: Math.floor((y0 - pad) * dpr) - margin,
    x1: Math.ceil((x1 + pad) * dpr) + margin,
    y1: Math.ceil((y1 + pad) * dpr) + margin,
  };
}

export function pointsBox(points, from = 0, to = points.length) {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (let i = from; i < to; i++) {
    const p = points[i];
    if (p.x < x0) x0 = p.x;
    if (p.x > x1) x1 = p.x;
    if (p.y < y0) y0 = p.y;
    if (p.y > y1) y1 = p.y;
  }
  return { x0, y0, x1, y1 };
}

// Each rectangle function below takes `shadow`: true for every pixel the
// item can change, false for its geometry alone (what a clip must not cut,
// see render_incremental.js).

// The spotlight's hole, where the dim is drawn on the canvas: everything a
// move changes lies in the old and the new one.
export function spotlightRect(x, y, r, dpr) {
  return deviceRect(x - r, y - r, x + r, y + r, dpr, 0, AA);
}

function margin(shadow, blur, dpr) {
  return shadow ? shadowMargin(blur, dpr) : AA;
}

export function pulseRect(pulse, maxSize, now, dpr, shadow = true) {
  const { radius } = pulseAt(now - pulse.bornAt, maxSize);
  const r = radius + 1;
  return deviceRect(pulse.x - r, pulse.y - r, pulse.x + r, pulse.y + r, dpr, 0, margin(shadow, PULSE_GLOW_BLUR, dpr));
}

export function arrowRect(a, dpr, shadow = true) {
  const g = arrowGeometry(a);
  if (!g) return null;
  const pts = [
    { x: a.x1, y: a.y1 },
    { x: a.x2, y: a.y2 },
    { x: g.cx, y: g.cy },
    { x: g.head[0][0], y: g.head[0][1] },
    { x: g.head[1][0], y: g.head[1][1] },
  ];
  const b = pointsBox(pts);
  return deviceRect(b.x0, b.y0, b.x1, b.y1, dpr, ARROW_WIDTH / 2, margin(shadow, ARROW_SHADOW_BLUR, dpr));
}

// Points [from, to) of a stroke drawn with widths up to maxW (a one-point
// stroke is a dot of radius minW).
export function strokePointsRect(points, from, to, minW, maxW, dpr, shadow = true) {
  if (to <= from) return null;
  const b = pointsBox(points, from, to);
  const pad = Math.max(maxW / 2, minW);
  const blur = Math.max(STROKE_GLOW_BLUR, DOT_GLOW_BLUR);
  return deviceRect(b.x0, b.y0, b.x1, b.y1, dpr, pad, margin(shadow, blur, dpr));
}

export function strokeRect(stroke, minW, maxW, dpr, shadow = true) {
  return strokePointsRect(stroke.points, 0, stroke.points.length, minW, maxW, dpr, shadow);
}

// Segment i of a stroke uses points i-1, i and i+1.
export function segmentRect(points, i, maxW, dpr, shadow = true) {
  const to = Math.min(points.length, i + 2);
  const b = pointsBox(points, i - 1, to);
  return deviceRect(b.x0, b.y0, b.x1, b.y1, dpr, maxW / 2, margin(shadow, STROKE_GLOW_BLUR, dpr));
}

// The chip row from its left edges and widths; 4 CSS px more than the
// outline for glyphs that overhang their advance.
export function chipRowRect(row, widths, dpr, shadow = true) {
  const last = widths.length - 1;
  const x0 = row.lefts[0];
  const x1 = row.lefts[last] + widths[last];
  const h = CHIP_HEIGHT / 2;
  return deviceRect(x0, row.y - h, x1, row.y + h, dpr, 4, margin(shadow, CHIP_SHADOW_BLUR, dpr));
}

export function contains(outer, inner) {
  return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && outer.x1 >= inner.x1 && outer.y1 >= inner.y1;
}

export function intersects(a, b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

export function clampRect(r, width, height) {
  const c = {
    x0: Math.max(0, r.x0),
    y0: Math.max(0, r.y0),
    x1: Math.min(width, r.x1),
    y1: Math.min(height, r.y1),
  };
  return c.x0 < c.x1 && c.y0 < c.y1 ? c : null;
}

export function unionRect(a, b) {
  if (!a) return b;
  if (!b) return a;
  return {
    x0: Math.min(a.x0, b.x0),
    y0: Math.min(a.y0, b.y0),
    x1: Math.max(a.x1, b.x1),
    y1: Math.max(a.y1, b.y1),
  };
}

export function area(r) {
  return (r.x1 - r.x0) * (r.y1 - r.y0);
}

// Merges overlapping rectangles until none overlap, so each pixel is
// cleared and clipped once and the clip stays short.
export function mergeRects(rects) {
  const out = rects.slice();
  let merged = true;
  while (merged) {
    merged = false;
    for (let i = 0; i < out.length && !merged; i++) {
      for (let j = i + 1; j < out.length; j++) {
        if (intersects(out[i], out[j])) {
          out[i] = unionRect(out[i], out[j]);
          out.splice(j, 1);
          merged = true;
          break;
        }
      }
    }
  }
  return out;
}

// Grows the regions until every shape either lies wholly inside a region or
// does not meet it, merging regions that come to overlap.
export function closeRegions(regions, shapes) {
  let out = mergeRects(regions);
  let grown = true;
  while (grown) {
    grown = false;
    for (let i = 0; i < out.length; i++) {
      for (const shape of shapes) {
        if (intersects(out[i], shape) && !contains(out[i], shape)) {
          out[i] = unionRect(out[i], shape);
          grown = true;
        }
      }
    }
    if (grown) out = mergeRects(out);
  }
  return out;
}

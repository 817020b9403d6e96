// Renders the same scripted scenes with the full redraw and with the
// incremental renderer, on a fixed clock, and compares the pixels after
// every frame. The incremental renderer leaves the dim to the compositor,
// which lays the canvas over it: here the dim is drawn by drawSpotlight and
// the canvas composited over it. The result is left in window.__result for
// the runner.

import { createState } from '../../../src/main/state.js';
import { createFullRenderer } from '../../../src/main/render_full.js';
import { createIncrementalRenderer } from '../../../src/main/render_incremental.js';
import * as h from '../../../src/main/handlers.js';
import { applySettingsMessage } from '../../../src/main/settings_message.js';
import { drawPaintStroke, drawArrow } from '../../../src/main/annotation.js';
import { drawSpotlight } from '../../../src/main/spotlight.js';

// What the incremental renderer draws reaches the screen composited over
// the dim, and finished strokes and arrows and the settled part of the
// stroke in progress reach the canvas through offscreen layers. Wherever
// such a layer or the canvas is not fully opaque (antialiased edges, glow,
// shadow, translucent pulses and chips) compositing rounds differently from
// drawing onto the dim directly, by at most this many levels of 255 in
// premultiplied colour. Everywhere else (the dim, the spotlight, and every
// pixel nothing else touches) the two must agree exactly.
export const LAYER_EDGE_TOLERANCE = 3;

function makeCanvas(width, height) {
  const c = document.createElement('canvas');
  c.width = width;
  c.height = height;
  return c;
}

// drawsDim: the incremental renderer draws the dim itself, as where WebKit
// paints the page in software; otherwise the compositor shows it below.
function side(kind, width, height, drawsDim) {
  const canvas = makeCanvas(width, height);
  const ctx = canvas.getContext('2d');
  const renderer =
    kind === 'full' ? createFullRenderer(ctx) : createIncrementalRenderer(ctx, makeCanvas, { drawsDim });
  return { canvas, ctx, renderer, state: createState(), drawsDim };
}

// Alpha of the drawings alone (finished ones and the stroke in progress),
// as the incremental renderer's layers hold them.
function layerAlpha(state, width, height, dpr) {
  const canvas = makeCanvas(width, height);
  const ctx = canvas.getContext('2d');
  ctx.scale(dpr, dpr);
  for (const stroke of state.paintStrokes) {
    drawPaintStroke(ctx, stroke, state.paintMinWidth, state.paintMaxWidth);
  }
  if (state.paintCurrent) {
    drawPaintStroke(ctx, state.paintCurrent, state.paintMinWidth, state.paintMaxWidth);
  }
  for (const arrow of state.arrows) drawArrow(ctx, arrow);
  return ctx.getImageData(0, 0, width, height).data;
}

// What the screen shows for the incremental side: the dim as the
// compositor shows it, with the canvas over it.
function composited(s, dpr) {
  const { width, height } = s.canvas;
  if (s.drawsDim) return s.ctx.getImageData(0, 0, width, height).data;
  const screen = makeCanvas(width, height);
  const ctx = screen.getContext('2d');
  if (s.state.spotlightOn) {
    ctx.scale(dpr, dpr);
    drawSpotlight(ctx, s.state, width / dpr, height / dpr);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
  }
  ctx.drawImage(s.canvas, 0, 0);
  return ctx.getImageData(0, 0, width, height).data;
}

// Pixels where the incremental side composites something: the drawings'
// layers and whatever its canvas holds.
function compositedAlpha(s, width, height, dpr) {
  const mask = layerAlpha(s.state, width, height, dpr);
  if (s.drawsDim) return mask;
  const own = s.ctx.getImageData(0, 0, width, height).data;
  for (let i = 3; i < mask.length; i += 4) mask[i] = Math.max(mask[i], own[i]);
  return mask;
}

// Pixel differences, split into those on composited pixels and all others;
// sizes in premultiplied levels.
function compare(a, q, mask) {
  const { width, height } = a.canvas;
  const p = a.ctx.getImageData(0, 0, width, height).data;
  const out = { exact: 0, edge: 0, maxEdge: 0, first: null };
  for (let i = 0; i < p.length; i += 4) {
    if (p[i] === q[i] && p[i + 1] === q[i + 1] && p[i + 2] === q[i + 2] && p[i + 3] === q[i + 3]) continue;
    let d = Math.abs(p[i + 3] - q[i + 3]);
    for (let c = 0; c < 3; c++) {
      d = Math.max(d, Math.abs((p[i + c] * p[i + 3]) / 255 - (q[i + c] * q[i + 3]) / 255));
    }
    if (mask[i + 3] > 0 && d <= LAYER_EDGE_TOLERANCE) {
      out.edge++;
      out.maxEdge = Math.max(out.maxEdge, Math.round(d * 100) / 100);
      continue;
    }
    out.exact++;
    if (!out.first) {
      const n = i / 4;
      out.first = {
        x: n % width,
        y: Math.floor(n / width),
        full: [...p.slice(i, i + 4)],
        incremental: [...q.slice(i, i + 4)],
        compositedAlpha: mask[i + 3],
      };
    }
  }
  return out;
}

function runScenario({ name, cssW, cssH, dpr, steps, drawsDim }) {
  const width = Math.trunc(cssW * dpr);
  const height = Math.trunc(cssH * dpr);
  const full = side('full', width, height, false);
  const inc = side('incremental', width, height, drawsDim);
  const results = [];
  let frames = 0;
  for (const step of steps) {
    for (const s of [full, inc]) {
      if (step.act) step.act(s.state, step.at);
      if (step.resize) {
        s.canvas.width = Math.trunc(step.resize[0] * dpr);
        s.canvas.height = Math.trunc(step.resize[1] * dpr);
        s.renderer.invalidate();
      }
    }
    for (const s of [full, inc]) s.renderer.render(s.state, dpr, step.at);
    frames++;
    const { width: w, height: hgt } = full.canvas;
    const diff = compare(full, composited(inc, dpr), compositedAlpha(inc, w, hgt, dpr));
    results.push({ step: step.label, at: step.at, ...diff });
  }
  return { name, dpr, frames, results };
}

const move = (x, y, left = false, right = false) => (s, now) =>
  h.onMouseUpdate(s, { x, y, left, right, middle: false }, now);

function scene(extra = []) {
  const steps = [];
  let t = 1000;
  const at = (label, act, dt = 16) => {
    t += dt;
    steps.push({ label, at: t, act });
  };
  at('first frame', null);
  at('idle frame', null);
  for (const [x, y] of [[120, 90], [123.5, 91.25], [300, 200], [639, 399], [-40, 10], [320, 180]]) {
    at(`spotlight at ${x},${y}`, move(x, y));
  }
  at('radius 60', (s) => applySettingsMessage(s, { key: 'radius', value: '60' }));
  at('edge softness 0', (s) => applySettingsMessage(s, { key: 'blur', value: '0' }));
  at('move with hard edge', move(330, 185));
  at('left press', move(330, 185, true));
  for (let i = 0; i < 8; i++) at(`pulse frame ${i}`, i === 3 ? move(200, 120, true, true) : null, 70);
  at('keys', (s, now) => h.onKeysPressed(s, { keys: ['Ctrl', 'Shift', 'A', '', 'F', 'G', 'Tab'] }, now));
  at('chip fading', null, 400);
  at('chips at top', (s) => applySettingsMessage(s, { key: 'keysPos', value: 'top' }), 300);
  at('more keys', (s, now) => h.onKeysPressed(s, { keys: ['Enter'] }, now), 300);
  at('keys off', (s) => applySettingsMessage(s, { key: 'keysOn', value: false }));
  at('keys on', (s) => applySettingsMessage(s, { key: 'keysOn', value: true }), 200);
  at('paint mode, press', (s, now) => {
    h.onPaintMode(s, true);
    h.onPointerDown(s, 0, 60, 250, now);
  });
  for (let i = 1; i <= 12; i++) {
    at(`stroke point ${i}`, (s, now) => h.onPointerMove(s, 60 + i * 14, 250 + Math.sin(i / 2) * 30, now), 5 + i);
  }
  at('stroke finished', (s) => h.onPointerUp(s));
  at('spotlight over the stroke', move(120, 250));
  at('arrow mode, right press', (s, now) => {
    h.onPaintMode(s, false);
    h.onAnnotationMode(s, true);
    h.onPointerDown(s, 2, 400, 300, now);
  });
  at('arrow drag', (s, now) => h.onPointerMove(s, 402, 301, now));
  at('arrow drag on', (s, now) => h.onPointerMove(s, 560, 220, now));
  at('arrow finished', (s) => h.onPointerUp(s));
  at('second stroke under the arrow', (s, now) => {
    h.onPaintMode(s, true);
    h.onPointerDown(s, 0, 380, 240, now);
    h.onPointerMove(s, 480, 280, now + 4);
    h.onPointerMove(s, 600, 250, now + 30);
  });
  at('spotlight over both', move(470, 260));
  at('paint width 16', (s) => applySettingsMessage(s, { key: 'paintWidth', value: '16' }));
  at('second stroke committed', (s) => h.onPaintMode(s, false));
  at('dim 80', (s) => applySettingsMessage(s, { key: 'dim', value: '80' }));
  at('spotlight off', (s) => h.onToggleSpotlight(s));
  at('move while off', move(100, 100));
  at('spotlight on', (s) => h.onToggleSpotlight(s));
  at('clear', (s) => h.onClearAnnotations(s));
  at('after clear, move', move(200, 200));
  steps.push(...extra.map((e) => ({ ...e, at: (t += 16) })));
  at('everything expired', null, 6000);
  return steps;
}

const scenes = [
  { name: 'dpr 1', cssW: 640, cssH: 400, dpr: 1, steps: scene() },
  {
    name: 'dpr 1.5',
    cssW: 641,
    cssH: 401,
    dpr: 1.5,
    steps: scene([{ label: 'resize', resize: [500, 300], act: move(250, 150) }]),
  },
];
const scenarios = scenes.flatMap((s) => [
  { ...s, name: `${s.name}, dim below the canvas`, drawsDim: false },
  { ...s, name: `${s.name}, dim on the canvas`, drawsDim: true },
]);

try {
  window.__result = { ok: true, scenarios: scenarios.map(runScenario) };
} catch (err) {
  window.__result = { ok: false, error: String(err && err.stack ? err.stack : err) };
}

import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  arrowGeometry,
  segmentWidth,
  drawArrow,
  drawPaintStroke,
} from '../../src/main/annotation.js';
import { createFakeContext } from './fake_context.mjs';

const near = (actual, expected, what) =>
  assert.ok(Math.abs(actual - expected) < 1e-9, `${what}: ${actual} != ${expected}`);

test('segment width follows the speed between the first two points', () => {
  const p = (x, t) => ({ x, y: 0, t });
  const cases = [
    // a, b, width with min 1.5 and max 8
    [p(0, 0), p(5, 100), 8], // 0.05 px/ms: slow end
    [p(0, 0), p(1, 100), 8], // slower still
    [p(0, 0), p(150, 100), 1.5], // 1.5 px/ms: fast end
    [p(0, 0), p(500, 100), 1.5], // faster still
    [p(0, 0), p(77.5, 100), 8 - 0.5 * 6.5], // halfway
    [p(0, 10), p(1, 10), 8 - ((1 - 0.05) / 1.45) * 6.5], // same time stamp: 1 ms apart
    [p(0, 10), p(0.5, 10.25), 8 - ((0.5 - 0.05) / 1.45) * 6.5], // shorter step than 1 ms
  ];
  for (const [a, b, width] of cases) {
    near(segmentWidth(a, b, 1.5, 8), width, `${b.x - a.x} px in ${b.t - a.t} ms`);
  }
  near(segmentWidth(p(0, 0), p(150, 100), 1.5, 16), 1.5, 'fast with max 16');
  near(segmentWidth(p(0, 0), p(5, 100), 1.5, 16), 16, 'slow with max 16');
});

test('arrow bend is 22 % of the length, at most 80 px, to the right of the drag', () => {
  const cases = [
    // x1, y1, x2, y2, bend, control point
    [0, 0, 100, 0, 22, [50, 22]], // left to right bows downward
    [0, 0, 0, 100, 22, [-22, 50]], // downward bows to the left
    [0, 0, 363.63636363636363, 0, 80, null],
    [0, 0, 1000, 0, 80, [500, 80]],
    [10, 10, 13, 14, 1.1, null], // exactly 5 long
  ];
  for (const [x1, y1, x2, y2, bend, control] of cases) {
    const g = arrowGeometry({ x1, y1, x2, y2 });
    near(g.bend, bend, `bend of ${x2 - x1},${y2 - y1}`);
    if (control) {
      near(g.cx, control[0], 'cx');
      near(g.cy, control[1], 'cy');
    }
  }
});

test('arrow head corners lie 22 px back from the tip, pi/7 to either side', () => {
  const a = { x1: 0, y1: 0, x2: 100, y2: 0 };
  const g = arrowGeometry(a);
  const theta = Math.atan2(0 - 22, 100 - 50);
  for (const [[hx, hy], side] of [
    [g.head[0], -Math.PI / 7],
    [g.head[1], Math.PI / 7],
  ]) {
    near(Math.hypot(hx - 100, hy), 22, 'distance from tip');
    near(Math.atan2(0 - hy, 100 - hx), theta + side, 'angle');
  }
});

test('arrows shorter than 4 px are not drawn', () => {
  for (const [x2, y2, drawn] of [
    [0, 0, false],
    [3.99, 0, false],
    [2.4, 3.19, false],
    [4, 0, true],
    [0, -4, true],
  ]) {
    const ctx = createFakeContext();
    drawArrow(ctx, { x1: 0, y1: 0, x2, y2, color: '#ff3da7' });
    assert.equal(ctx.log.length > 0, drawn, `${x2},${y2}`);
  }
});

test('an arrow strokes its curve and fills its head with shadow, inside save/restore', () => {
  const ctx = createFakeContext();
  drawArrow(ctx, { x1: 0, y1: 0, x2: 100, y2: 0, color: '#4cc2ff' });
  const names = ctx.log.filter((e) => e[0] !== 'set').map((e) => e[0]);
  assert.deepEqual(names, [
    'save',
    'beginPath',
    'moveTo',
    'quadraticCurveTo',
    'stroke',
    'beginPath',
    'moveTo',
    'lineTo',
    'lineTo',
    'closePath',
    'fill',
    'restore',
  ]);
  const [stroke] = ctx.statesAt('stroke');
  assert.equal(stroke.strokeStyle, '#4cc2ff');
  assert.equal(stroke.lineWidth, 6);
  assert.equal(stroke.lineCap, 'round');
  assert.equal(stroke.lineJoin, 'round');
  assert.equal(stroke.shadowColor, 'rgba(0,0,0,0.35)');
  assert.equal(stroke.shadowBlur, 10);
  assert.equal(ctx.statesAt('fill')[0].fillStyle, '#4cc2ff');
  assert.deepEqual(ctx.calls('quadraticCurveTo')[0].slice(1), [50, 22, 100, 0]);
});

test('strokes: a dot, one straight line, or midpoint curves ending in a line', () => {
  const pts = (...xs) => xs.map((x, i) => ({ x, y: 0, t: i * 10 }));

  let ctx = createFakeContext();
  drawPaintStroke(ctx, { points: [], color: '#ff3da7' }, 1.5, 8);
  assert.equal(ctx.log.length, 0);

  ctx = createFakeContext();
  drawPaintStroke(ctx, { points: pts(7), color: '#ff3da7' }, 1.5, 8);
  assert.deepEqual(ctx.calls('arc')[0].slice(1), [7, 0, 1.5, 0, 2 * Math.PI]);
  const [dot] = ctx.statesAt('fill');
  assert.deepEqual([dot.fillStyle, dot.shadowColor, dot.shadowBlur], ['#ff3da7', '#ff3da7', 8]);
  assert.equal(ctx.depth(), 0);

  ctx = createFakeContext();
  drawPaintStroke(ctx, { points: pts(0, 10), color: '#4cc2ff' }, 1.5, 8);
  assert.deepEqual(ctx.calls('moveTo').map((e) => e.slice(1)), [[0, 0]]);
  assert.deepEqual(ctx.calls('lineTo').map((e) => e.slice(1)), [[10, 0]]);
  assert.equal(ctx.calls('quadraticCurveTo').length, 0);

  // Speeds 1, 0.5 and 2 px/ms give three different widths.
  ctx = createFakeContext();
  drawPaintStroke(ctx, { points: pts(0, 10, 15, 35), color: '#4cc2ff' }, 1.5, 8);
  assert.deepEqual(ctx.calls('moveTo').map((e) => e.slice(1)), [[5, 0], [12.5, 0], [15, 0]]);
  assert.deepEqual(ctx.calls('quadraticCurveTo').map((e) => e.slice(1)), [
    [10, 0, 12.5, 0],
    [15, 0, 25, 0],
  ]);
  assert.deepEqual(ctx.calls('lineTo').map((e) => e.slice(1)), [[35, 0]]);
  const widths = ctx.statesAt('stroke').map((s) => s.lineWidth);
  const expected = [1, 0.5, 2].map((v) => 8 - Math.min(1, (v - 0.05) / 1.45) * 6.5);
  widths.forEach((w, i) => near(w, expected[i], `segment ${i}`));
  for (const s of ctx.statesAt('stroke')) {
    assert.deepEqual(
      [s.strokeStyle, s.shadowColor, s.shadowBlur, s.lineCap, s.lineJoin],
      ['#4cc2ff', '#4cc2ff', 6, 'round', 'round'],
    );
  }
  assert.equal(ctx.depth(), 0);
});

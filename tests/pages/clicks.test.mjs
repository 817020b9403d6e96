import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createState } from '../../src/main/state.js';
import { pulseAt, addPulsesFromSample, drawClicks } from '../../src/main/clicks.js';
import { createFakeContext } from './fake_context.mjs';

const near = (actual, expected, what) =>
  assert.ok(Math.abs(actual - expected) < 1e-9, `${what}: ${actual} != ${expected}`);

test('pulse radius and opacity over its life', () => {
  const cases = [
    // age, max size, radius, fill alpha
    [0, 100, 30, 0.55],
    [250, 100, 65, 0.275],
    [499, 100, 99.86, 0.0011],
    [0, 40, 12, 0.55],
    [500, 40, 40, 0],
    [0, 200, 60, 0.55],
    [500, 200, 200, 0],
  ];
  for (const [age, size, radius, alpha] of cases) {
    const p = pulseAt(age, size);
    near(p.radius, radius, `radius at ${age} ms, size ${size}`);
    near(p.alpha, alpha, `alpha at ${age} ms, size ${size}`);
  }
});

test('pulses are born on button-down edges only', () => {
  const state = createState();
  const sample = (x, left, right, middle = false) => ({ x, y: 5, left, right, middle });
  addPulsesFromSample(state, sample(1, true, false), 10); // left goes down
  addPulsesFromSample(state, sample(2, true, false), 26); // held: no pulse
  addPulsesFromSample(state, sample(3, true, true), 42); // right goes down while left held
  addPulsesFromSample(state, sample(4, false, false, true), 58); // middle never pulses
  addPulsesFromSample(state, sample(5, true, true), 74); // both at once: left first
  state.clickColors.left = '#010203';
  addPulsesFromSample(state, sample(6, false, false), 90);
  assert.deepEqual(
    state.clicks.map((p) => [p.x, p.bornAt, p.color]),
    [
      [1, 10, '#ff3da7'],
      [3, 42, '#4cc2ff'],
      [5, 74, '#ff3da7'],
      [5, 74, '#4cc2ff'],
    ],
  );
  assert.deepEqual(state.prevButtons, { left: false, right: false });
});

test('drawClicks prunes pulses at 500 ms and draws the rest with glow and outline', () => {
  const state = createState();
  state.clicks = [
    { x: 10, y: 20, bornAt: 0, color: '#ff3da7' }, // 500 ms old at now: gone
    { x: 30, y: 40, bornAt: 250, color: '#4cc2ff' }, // 250 ms old
    { x: 50, y: 60, bornAt: 500, color: 'bogus' }, // newborn, bad colour
  ];
  const ctx = createFakeContext();
  drawClicks(ctx, state, 500);
  assert.deepEqual(state.clicks.map((p) => p.x), [30, 50]);

  const arcs = ctx.calls('arc').map(([, x, y, r, a0, a1]) => [x, y, r, a0, a1]);
  assert.deepEqual(arcs, [
    [30, 40, pulseAt(250, 100).radius, 0, 2 * Math.PI],
    [50, 60, 30, 0, 2 * Math.PI],
  ]);
  const fills = ctx.statesAt('fill');
  const strokes = ctx.statesAt('stroke');
  assert.deepEqual(
    fills.map((s) => [s.fillStyle, s.shadowColor, s.shadowBlur]),
    [
      ['rgba(76,194,255,0.275)', 'rgba(76,194,255,0.6)', 18],
      ['rgba(255,61,167,0.55)', 'rgba(255,61,167,0.6)', 18],
    ],
  );
  assert.deepEqual(
    strokes.map((s) => [s.strokeStyle, s.lineWidth, s.shadowBlur]),
    [
      ['rgba(76,194,255,0.42500000000000004)', 2, 18],
      ['rgba(255,61,167,0.7000000000000001)', 2, 18],
    ],
  );
  assert.equal(ctx.calls('save').length, 2);
  assert.equal(ctx.depth(), 0);
});

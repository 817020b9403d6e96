import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createState } from '../../src/main/state.js';
import { drawFullFrame } from '../../src/main/frame.js';
import { createFakeContext } from './fake_context.mjs';

// A scene with something on every layer, named by the colour it draws in.
function busyState() {
  const state = createState();
  state.mouse = { x: 100, y: 80, left: false, right: false, middle: false };
  state.clicks = [{ x: 5, y: 5, bornAt: 900, color: '#000001' }];
  state.paintStrokes = [{ points: [{ x: 1, y: 1, t: 0 }], color: '#000002' }];
  state.paintCurrent = { points: [{ x: 2, y: 2, t: 0 }], color: '#000003' };
  state.arrows = [{ x1: 0, y1: 0, x2: 50, y2: 0, color: '#000004' }];
  state.drawing = { x1: 0, y1: 0, x2: 0, y2: 50, color: '#000005' };
  state.keyChips = [{ label: 'K', bornAt: 900 }];
  return state;
}

// The sequence of layers drawn, read from the fill and stroke colours.
function layers(ctx) {
  const names = [];
  for (const e of ctx.log) {
    if (e[0] !== 'fill' && e[0] !== 'fillRect' && e[0] !== 'fillText') continue;
    const style = typeof e.state.fillStyle === 'string' ? e.state.fillStyle : 'gradient';
    const name =
      e[0] === 'fillRect' ? 'dim' :
      style === 'gradient' ? 'hole' :
      style.startsWith('rgba(0,0,1,') ? 'pulse' :
      style === '#000002' ? 'stroke' :
      style === '#000003' ? 'current stroke' :
      style === '#000004' ? 'arrow' :
      style === '#000005' ? 'current arrow' :
      'chips';
    if (names.at(-1) !== name) names.push(name);
  }
  return names;
}

test('a frame clears everything, scales to CSS pixels and draws the layers in order', () => {
  const ctx = createFakeContext({ width: 1500, height: 900 });
  drawFullFrame(ctx, busyState(), 1.5, 1000);
  assert.deepEqual(ctx.log.slice(0, 4).map((e) => e.slice(0)), [
    ['setTransform', 1, 0, 0, 1, 0, 0],
    ['clearRect', 0, 0, 1500, 900],
    ['save'],
    ['scale', 1.5, 1.5],
  ]);
  assert.deepEqual(layers(ctx), [
    'dim',
    'hole',
    'pulse',
    'stroke',
    'current stroke',
    'arrow',
    'current arrow',
    'chips',
  ]);
  assert.deepEqual(ctx.calls('fillRect')[0].slice(1), [0, 0, 1000, 600]);
  assert.equal(ctx.log.at(-1)[0], 'restore');
  assert.equal(ctx.depth(), 0);
});

test('the spotlight and chip layers are skipped when switched off', () => {
  const state = busyState();
  state.spotlightOn = false;
  state.keysOn = false;
  const ctx = createFakeContext();
  drawFullFrame(ctx, state, 1, 1000);
  assert.deepEqual(layers(ctx), ['pulse', 'stroke', 'current stroke', 'arrow', 'current arrow']);
  assert.equal(state.keyChips.length, 1); // not pruned while hidden
});

test('spotlight: dim fill, then a destination-out radial gradient hole', () => {
  const state = createState();
  state.edgeBlur = 1;
  const ctx = createFakeContext();
  drawFullFrame(ctx, state, 1, 0);
  const [rect] = ctx.statesAt('fillRect');
  assert.equal(rect.fillStyle, 'rgba(0,0,0,0.55)');
  assert.equal(rect.globalCompositeOperation, 'source-over');
  const [hole] = ctx.statesAt('fill');
  assert.equal(hole.globalCompositeOperation, 'destination-out');
  assert.deepEqual(hole.fillStyle.args, [0, 0, 0, 0, 0, 130]);
  assert.deepEqual(hole.fillStyle.stops, [
    [0, 'rgba(0,0,0,1)'],
    [0, 'rgba(0,0,0,1)'],
    [1, 'rgba(0,0,0,0)'],
  ]);
  assert.deepEqual(ctx.calls('arc')[0].slice(1), [0, 0, 130, 0, 2 * Math.PI]);
  const sets = ctx.log.filter((e) => e[0] === 'set' && e[1] === 'globalCompositeOperation');
  assert.equal(sets.at(-1)[2], 'source-over');
});

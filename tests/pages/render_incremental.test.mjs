import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createState } from '../../src/main/state.js';
import { createIncrementalRenderer } from '../../src/main/render_incremental.js';
import { mergeRects, closeRegions } from '../../src/main/bounds.js';
import * as h from '../../src/main/handlers.js';
import { createFakeContext } from './fake_context.mjs';

const W = 1000;
const H = 600;

function setup(options) {
  const layers = [];
  const makeCanvas = (width, height) => {
    const ctx = createFakeContext({ width, height });
    const canvas = { width, height, getContext: () => ctx };
    layers.push(ctx);
    return canvas;
  };
  const ctx = createFakeContext({ width: W, height: H });
  const renderer = createIncrementalRenderer(ctx, makeCanvas, options);
  const state = createState();
  const frame = (now) => {
    ctx.log.length = 0;
    const again = renderer.render(state, 1, now);
    return { again, cleared: ctx.calls('clearRect').map((e) => e.slice(1)), log: [...ctx.log] };
  };
  return { ctx, renderer, state, frame, layers };
}

const move = (state, x, y, now, left = false) =>
  h.onMouseUpdate(state, { x, y, left, right: false, middle: false }, now);

test('draws everything once, then nothing until something changes', () => {
  const { renderer, state, frame } = setup();
  assert.deepEqual(frame(0).cleared, [[0, 0, W, H]]);
  const idle = frame(16);
  assert.equal(idle.again, false);
  assert.equal(idle.log.length, 0);

  move(state, 0, 0, 20); // the same position: nothing to draw
  assert.equal(frame(32).log.length, 0);

  renderer.invalidate(); // the backing store was reset
  assert.deepEqual(frame(48).cleared, [[0, 0, W, H]]);
});

test('the dim is not drawn on the canvas: moves and its settings leave the canvas alone', () => {
  const { renderer, state, frame } = setup();
  move(state, 500, 300, 0);
  frame(0);
  assert.equal(renderer.holdsPixels(), false);
  for (const change of [
    () => move(state, 510, 305, 10),
    () => h.onToggleSpotlight(state),
    () => Object.assign(state, { dimAlpha: 0.8, edgeBlur: 0, spotlightRadius: 60 }),
  ]) {
    change();
    const { again, log } = frame(16);
    assert.equal(again, false);
    assert.deepEqual(log, []);
  }
  assert.equal(renderer.holdsPixels(), false);
});

test('where the canvas draws the dim, a move repaints only around the old and the new hole', () => {
  const { renderer, state, frame } = setup({ drawsDim: true });
  move(state, 500, 300, 0);
  assert.deepEqual(frame(0).cleared, [[0, 0, W, H]]);
  assert.equal(renderer.holdsPixels(), true);
  move(state, 510, 305, 10);
  const { cleared, again } = frame(16);
  assert.equal(again, false);
  assert.equal(cleared.length, 1);
  const [x, y, w, hgt] = cleared[0];
  assert.ok(x <= 500 - 130 && x + w >= 510 + 130, `x ${x}..${x + w}`);
  assert.ok(y <= 300 - 130 && y + hgt >= 305 + 130, `y ${y}..${y + hgt}`);
  assert.ok(w * hgt < 0.2 * W * H, `area ${w * hgt}`);

  // The dim's look, or the spotlight toggled, repaints the whole canvas;
  // off, nothing is left on it.
  for (const [change, holds] of [
    [() => Object.assign(state, { dimAlpha: 0.8 }), true],
    [() => h.onToggleSpotlight(state), false],
    [() => h.onToggleSpotlight(state), true],
  ]) {
    change();
    assert.deepEqual(frame(32).cleared, [[0, 0, W, H]]);
    assert.equal(renderer.holdsPixels(), holds);
    assert.equal(renderer.mayDraw(state), holds);
  }
  state.dimAlpha = 0; // nothing visible to hold
  frame(48);
  assert.equal(renderer.holdsPixels(), false);
});

test('a move over finished drawings fills and blits only its region, never the whole canvas', () => {
  // WebKit takes a fill or a blit that covers the canvas for a change of
  // every pixel, clip or not, and painting in software repaints the screen.
  const { state, frame } = setup({ drawsDim: true });
  h.onPaintMode(state, true);
  h.onPointerDown(state, 0, 100, 100, 0);
  h.onPointerMove(state, 400, 120, 10);
  h.onPointerUp(state);
  h.onPaintMode(state, false);
  h.onAnnotationMode(state, true);
  h.onPointerDown(state, 0, 600, 400, 20);
  h.onPointerMove(state, 700, 450, 30);
  h.onPointerUp(state);
  move(state, 500, 300, 40);
  frame(40);
  move(state, 508, 304, 56);
  const { cleared, log } = frame(56);
  assert.equal(cleared.length, 1);
  const [x, y, w, hgt] = cleared[0];
  const fills = log.filter((e) => e[0] === 'fillRect').map((e) => e.slice(1));
  const blits = log.filter((e) => e[0] === 'drawImage').map((e) => e.slice(2));
  assert.deepEqual(fills, [[x, y, w, hgt]]);
  assert.equal(blits.length, 2); // the strokes' layer and the arrows'
  for (const blit of blits) assert.deepEqual(blit, [x, y, w, hgt, x, y, w, hgt]);
});

test('frames continue while a pulse lives and one more erases it', () => {
  const { renderer, state, frame } = setup();
  frame(0);
  move(state, 200, 200, 100, true);
  assert.equal(frame(116).again, true);
  assert.equal(renderer.holdsPixels(), true);
  assert.equal(frame(400).again, true);
  const last = frame(600); // 500 ms old: pruned, its area cleared
  assert.equal(last.again, false);
  assert.equal(state.clicks.length, 0);
  assert.equal(last.cleared.length, 1);
  assert.equal(last.log.filter((e) => e[0] === 'arc').length, 0);
  assert.equal(renderer.holdsPixels(), false);
  assert.equal(frame(616).log.length, 0);
});

test('finished strokes are drawn once onto a layer, not again per frame', () => {
  const { renderer, state, frame, layers } = setup();
  frame(0);
  h.onPaintMode(state, true);
  h.onPointerDown(state, 0, 100, 100, 0);
  for (let i = 1; i <= 50; i++) h.onPointerMove(state, 100 + i * 10, 100 + (i % 2), i * 16);
  frame(900);
  // Settled segments go onto a layer once; the live last segment is drawn.
  h.onPointerMove(state, 620, 110, 920);
  const growing = frame(933);
  assert.equal(growing.log.filter((e) => e[0] === 'stroke').length, 1);
  const layerStrokes = () => layers.map((l) => l.calls('stroke').length);
  assert.deepEqual(layerStrokes(), [50]);

  h.onPointerUp(state);
  const committed = frame(950);
  assert.equal(committed.log.filter((e) => e[0] === 'stroke').length, 0);
  assert.equal(committed.log.filter((e) => e[0] === 'drawImage').length, 1);
  assert.deepEqual(layerStrokes(), [50, 51]);

  assert.equal(renderer.holdsPixels(), true);
  move(state, 300, 100, 960); // the spotlight passes over the stroke
  const over = frame(966);
  assert.equal(over.log.filter((e) => e[0] === 'stroke').length, 0);
  assert.deepEqual(layerStrokes(), [50, 51]);

  h.onClearAnnotations(state);
  const cleared = frame(982);
  assert.deepEqual(cleared.cleared, [[0, 0, W, H]]);
  assert.equal(cleared.log.filter((e) => e[0] === 'drawImage').length, 0);
  assert.equal(renderer.holdsPixels(), false);
});

test('rectangles merge when they overlap; regions grow to hold whole shapes', () => {
  const r = (x0, y0, x1, y1) => ({ x0, y0, x1, y1 });
  assert.deepEqual(mergeRects([r(0, 0, 10, 10), r(20, 0, 30, 10)]), [r(0, 0, 10, 10), r(20, 0, 30, 10)]);
  assert.deepEqual(mergeRects([r(0, 0, 10, 10), r(5, 5, 15, 15)]), [r(0, 0, 15, 15)]);
  assert.deepEqual(
    mergeRects([r(0, 0, 10, 10), r(30, 0, 40, 10), r(5, 0, 35, 5)]),
    [r(0, 0, 40, 10)],
  );
  // A shape cut by a region pulls the region around it, which may then
  // meet another region and merge with it.
  assert.deepEqual(
    closeRegions([r(0, 0, 10, 10), r(40, 0, 50, 10)], [r(8, 0, 20, 4), r(100, 100, 110, 110), r(18, 0, 42, 2)]),
    [r(0, 0, 50, 10)],
  );
  assert.deepEqual(closeRegions([r(0, 0, 10, 10)], [r(2, 2, 4, 4), r(50, 50, 60, 60)]), [r(0, 0, 10, 10)]);
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createState } from '../../src/main/state.js';
import * as h from '../../src/main/handlers.js';

test('mouse-update replaces the sample and reports what changed', () => {
  const state = createState();
  assert.equal(h.onMouseUpdate(state, { x: 0, y: 0, left: false, right: false, middle: false }, 1), false);
  assert.equal(h.onMouseUpdate(state, { x: 5, y: 6, left: false, right: false, middle: true }, 2), true);
  assert.deepEqual(state.mouse, { x: 5, y: 6, left: false, right: false, middle: true });
  assert.equal(h.onMouseUpdate(state, { x: 5, y: 6, left: true, right: false, middle: false }, 3), true);
  assert.equal(state.clicks.length, 1);
  for (const bad of [null, 'x', { x: 'a', y: 1 }, { x: 1 }, { x: Infinity, y: 0 }]) {
    assert.equal(h.onMouseUpdate(state, bad, 4), false);
  }
  assert.deepEqual(state.mouse, { x: 5, y: 6, left: true, right: false, middle: false });
});

test('keys-pressed appends one chip per label with a shared birth time', () => {
  const state = createState();
  assert.equal(h.onKeysPressed(state, { keys: ['Ctrl', 'C'] }, 7), true);
  assert.equal(h.onKeysPressed(state, { keys: [] }, 8), false);
  assert.equal(h.onKeysPressed(state, { keys: 'C' }, 9), false);
  assert.deepEqual(state.keyChips, [
    { label: 'Ctrl', bornAt: 7 },
    { label: 'C', bornAt: 7 },
  ]);
});

test('mode events set the flag and cursor; ending a mode drops an arrow, keeps a stroke', () => {
  const state = createState();
  assert.equal(h.onAnnotationMode(state, true), 'crosshair');
  h.onMouseUpdate(state, { x: 1, y: 2, left: true, right: false, middle: false }, 0);
  h.onPointerDown(state, 0, 1, 2, 0);
  assert.ok(state.drawing);
  assert.equal(h.onAnnotationMode(state, false), 'none');
  h.onMouseUpdate(state, { x: 1, y: 2, left: true, right: false, middle: false }, 16); // still held
  assert.equal(state.drawing, null);
  assert.deepEqual(state.arrows, []);

  assert.equal(h.onPaintMode(state, true), 'crosshair');
  h.onPointerDown(state, 0, 1, 2, 0);
  h.onPointerMove(state, 3, 4, 5);
  assert.equal(h.onPaintMode(state, false), 'none');
  assert.equal(state.paintCurrent, null);
  assert.deepEqual(state.paintStrokes[0].points, [
    { x: 1, y: 2, t: 0 },
    { x: 3, y: 4, t: 5 },
  ]);
  h.onToggleSpotlight(state);
  h.onToggleSpotlight(state);
  assert.equal(state.spotlightOn, true);
});

test('pointer input draws arrows and strokes in the button colour', () => {
  const state = createState();
  assert.equal(h.onPointerDown(state, 0, 1, 1, 0), false); // no mode: nothing
  assert.equal(h.onPointerMove(state, 2, 2, 1), false);

  h.onAnnotationMode(state, true);
  h.onPointerDown(state, 2, 10, 20, 0); // secondary button: right colour
  h.onPointerMove(state, 30, 40, 1);
  h.onPointerMove(state, 50, 60, 2);
  h.onPointerUp(state);
  h.onPointerDown(state, 1, 0, 0, 3); // middle: left colour
  h.onPointerDown(state, 0, 5, 5, 4); // a second press replaces the arrow in progress
  h.onPointerUp(state);
  assert.deepEqual(state.arrows, [
    { x1: 10, y1: 20, x2: 50, y2: 60, color: '#4cc2ff' },
    { x1: 5, y1: 5, x2: 5, y2: 5, color: '#ff3da7' },
  ]);

  h.onPaintMode(state, true); // with both modes on, a drag paints
  h.onPointerDown(state, 0, 1, 1, 10);
  h.onPointerMove(state, 2, 2, 11);
  h.onPointerUp(state);
  assert.equal(state.paintStrokes.length, 1);
  assert.equal(state.paintStrokes[0].color, '#ff3da7');
  assert.equal(state.drawing, null);
  assert.equal(state.arrows.length, 2);
  assert.equal(h.suppressesContextMenu(state), true);
  assert.equal(h.suppressesContextMenu(createState()), false);
});

test('Escape clears drawings only during a mode; clearing leaves pulses and chips', () => {
  const state = createState();
  state.arrows = [{ x1: 0, y1: 0, x2: 9, y2: 9, color: '#ff3da7' }];
  state.paintStrokes = [{ points: [{ x: 0, y: 0, t: 0 }], color: '#ff3da7' }];
  state.clicks = [{ x: 0, y: 0, bornAt: 0, color: '#ff3da7' }];
  state.keyChips = [{ label: 'A', bornAt: 0 }];
  assert.equal(h.onKeyDown(state, 'Escape'), false);
  assert.equal(state.arrows.length, 1);
  h.onPaintMode(state, true);
  h.onPointerDown(state, 0, 1, 1, 0);
  assert.equal(h.onKeyDown(state, 'Enter'), false);
  assert.equal(h.onKeyDown(state, 'Escape'), true);
  assert.deepEqual(
    [state.arrows, state.paintStrokes, state.drawing, state.paintCurrent],
    [[], [], null, null],
  );
  assert.equal(state.clicks.length, 1);
  assert.equal(state.keyChips.length, 1);
});

test('ending arrow mode keeps an arrow whose button the host already saw go up', () => {
  // The page's own button-up may still be on its way when the mode ends.
  const state = createState();
  h.onAnnotationMode(state, true);
  h.onMouseUpdate(state, { x: 10, y: 20, left: false, right: true, middle: false }, 0);
  h.onPointerDown(state, 2, 10, 20, 0);
  h.onPointerMove(state, 90, 20, 1);
  h.onMouseUpdate(state, { x: 90, y: 20, left: false, right: false, middle: false }, 2);
  h.onAnnotationMode(state, false);
  h.onPointerUp(state); // arrives late and finds nothing in progress
  assert.deepEqual(state.arrows, [{ x1: 10, y1: 20, x2: 90, y2: 20, color: '#4cc2ff' }]);
  assert.equal(state.drawing, null);
});

test('an arrow whose mode ends while the last sample shows its button down waits for the next', () => {
  const up = { x: 90, y: 20, left: false, right: false, middle: false };
  const down = { ...up, left: true };
  for (const [name, after, kept] of [
    ['the next sample has the button up', (s) => h.onMouseUpdate(s, up, 30), true],
    ["the page's button-up comes first", (s) => h.onPointerUp(s), true],
    ['the next sample still has it down: the mode ended mid-drag', (s) => h.onMouseUpdate(s, down, 30), false],
  ]) {
    const state = createState();
    h.onAnnotationMode(state, true);
    h.onMouseUpdate(state, { ...down, x: 10 }, 0);
    h.onPointerDown(state, 0, 10, 20, 0);
    h.onPointerMove(state, 90, 20, 1);
    h.onMouseUpdate(state, down, 16); // taken just before the release
    h.onAnnotationMode(state, false);
    assert.equal(state.arrows.length, 0, name);
    after(state);
    h.onPointerUp(state); // a late button-up changes nothing
    h.onMouseUpdate(state, up, 60);
    assert.equal(state.arrows.length, kept ? 1 : 0, name);
    assert.equal(state.drawing, null, name);
  }
});

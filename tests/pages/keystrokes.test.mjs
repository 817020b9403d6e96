import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createState } from '../../src/main/state.js';
import { chipRow, drawKeystrokes, addChips } from '../../src/main/keystrokes.js';
import { createFakeContext } from './fake_context.mjs';

test('chip row is centred, with 6 px gaps, on the top or bottom line', () => {
  const cases = [
    // widths, cssW, cssH, position, lefts, centre line
    [[100], 1000, 800, 'bottom', [450], 640],
    [[100, 50], 1000, 800, 'top', [422, 528], 100],
    [[28], 200, 400, 'bottom', [86], 240],
    [[600, 600], 1000, 800, 'sideways', [-103, 503], 640], // overflows both edges equally
  ];
  for (const [widths, w, h, pos, lefts, y] of cases) {
    const row = chipRow(widths, w, h, pos);
    assert.deepEqual(row.lefts, lefts, `${widths} ${pos}`);
    assert.equal(row.y, y);
  }
});

function drawAt(state, now, size = { w: 1000, h: 800 }) {
  const ctx = createFakeContext({ charWidth: 10 });
  drawKeystrokes(ctx, state, size.w, size.h, now);
  return ctx;
}

test('the six most recent chips are drawn; expired ones are pruned', () => {
  const state = createState();
  addChips(state, ['A', 'B', 'C', 'D', 'E', 'F', 'G'], 0);
  addChips(state, ['Ctrl'], 1000);
  const ctx = drawAt(state, 1500);
  assert.deepEqual(ctx.calls('fillText').map((e) => e[1]), ['C', 'D', 'E', 'F', 'G', 'Ctrl']);
  assert.equal(state.keyChips.length, 8); // alive, though not shown

  drawAt(state, 2000); // the first event's chips reach the fade time
  assert.deepEqual(state.keyChips.map((c) => c.label), ['Ctrl']);
  state.keyFadeMs = 500;
  const empty = drawAt(state, 2000);
  assert.equal(state.keyChips.length, 0);
  assert.equal(empty.log.length, 0);
});

test('chips: rounded boxes on the row line with fading colours and shadow', () => {
  const state = createState();
  state.keysPos = 'top';
  addChips(state, ['', 'Shift'], 0);
  const ctx = drawAt(state, 500); // a = 0.75
  // Widths 28 (empty label) and 78; total 112 centred in 1000.
  assert.deepEqual(ctx.calls('moveTo').map((e) => e.slice(1)), [
    [444 + 10, 78],
    [478 + 10, 78],
  ]);
  assert.deepEqual(ctx.calls('arcTo')[0].slice(1), [472, 78, 472, 122, 10]);
  assert.deepEqual(ctx.calls('fillText').map((e) => e.slice(1)), [
    ['', 458, 100],
    ['Shift', 517, 100],
  ]);
  const [box] = ctx.statesAt('fill');
  assert.equal(box.fillStyle, `rgba(28,28,32,${0.85 * 0.75})`);
  assert.equal(box.font, '600 22px -apple-system, "Segoe UI", system-ui, sans-serif');
  assert.equal(box.shadowColor, 'rgba(0,0,0,0.5)');
  assert.equal(box.shadowBlur, 12);
  const [outline] = ctx.statesAt('stroke');
  assert.equal(outline.strokeStyle, `rgba(255,255,255,${0.18 * 0.75})`);
  assert.equal(outline.lineWidth, 1);
  const [text] = ctx.statesAt('fillText');
  assert.deepEqual([text.fillStyle, text.textAlign, text.textBaseline], [
    'rgba(255,255,255,0.75)',
    'center',
    'middle',
  ]);
  assert.equal(ctx.depth(), 0);

  state.keysPos = 'bottom';
  const bottom = drawAt(state, 500);
  assert.deepEqual(bottom.calls('fillText')[0].slice(2), [458, 640]);
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  spotlightPieces,
  holeGradient,
  createSpotlightPieces,
  updateSpotlightPieces,
} from '../../src/main/spotlight_pieces.js';
import { createState } from '../../src/main/state.js';

const W = 40;
const H = 30;

// How many pieces cover each screen pixel (pixel centres), and where the
// hole's square lies on the screen.
function coverage(pieces) {
  const counts = [];
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      const inside = (p) => x + 0.5 >= p.x && x + 0.5 < p.x + p.w && y + 0.5 >= p.y && y + 0.5 < p.y + p.h;
      counts.push({ x, y, n: Object.values(pieces).filter(inside).length });
    }
  }
  return counts;
}

test('the pieces cover every screen pixel exactly once, wherever the hole is', () => {
  const r = 5;
  for (const [mx, my] of [
    [20, 15], // inside
    [2, 3], // square cut by the top-left corner
    [38, 29], // and by the bottom-right one
    [-3, 15], // centre left of the screen, square partly on it
    [-20, -20], // wholly off the screen: all dim
    [100, 15],
    [20, 80],
    [45, -4],
  ]) {
    const bad = coverage(spotlightPieces(mx, my, r, W, H)).filter((c) => c.n !== 1);
    assert.deepEqual(bad, [], `hole at ${mx},${my}`);
  }
});

test('the hole is a square of side 2r centred on the pointer', () => {
  assert.deepEqual(spotlightPieces(20, 15, 5, W, H).hole, { x: 15, y: 10, w: 10, h: 10 });
});

test('the hole gradient is clear up to the inner share of the radius, then ramps to the dim', () => {
  for (const [dim, blur, expected] of [
    [0.55, 0.3, 'rgba(0,0,0,0) 70%, rgba(0,0,0,0.55) 100%'],
    [0.8, 0, 'rgba(0,0,0,0) 100%, rgba(0,0,0,0.8) 100%'], // a hard edge at the radius
    [0.55, 1, 'rgba(0,0,0,0) 0%, rgba(0,0,0,0.55) 100%'], // a ramp from the centre
  ]) {
    const gradient = holeGradient(dim, blur);
    assert.ok(gradient.startsWith('radial-gradient(circle closest-side, rgba(0,0,0,0) 0%, '), gradient);
    assert.ok(gradient.endsWith(`${expected})`), gradient);
  }
});

// Enough of a document for the pieces: elements record their style writes.
function fakeBody() {
  const writes = [];
  const element = () => {
    const style = {};
    return {
      hidden: false,
      className: '',
      textContent: '',
      style: new Proxy(style, {
        set(target, key, value) {
          writes.push(key);
          target[key] = value;
          return true;
        },
      }),
    };
  };
  const root = { children: [], append: (el) => root.children.push(el) };
  const body = {
    ownerDocument: { createElement: element },
    attachShadow: () => root,
  };
  return { body, root, writes };
}

test('pieces follow the state and write only what changed', () => {
  const { body, root, writes } = fakeBody();
  const pieces = createSpotlightPieces(body);
  const divs = root.children.filter((el) => el.className === 'piece');
  assert.equal(divs.length, 5);
  const state = createState();
  state.mouse.x = 400;
  state.mouse.y = 300;

  updateSpotlightPieces(pieces, state, 800, 600);
  assert.ok(divs.every((el) => !el.hidden));
  assert.equal(pieces.elements.hole.style.transform, 'translate(270px, 170px)');
  assert.equal(pieces.elements.hole.style.width, '260px');

  writes.length = 0;
  updateSpotlightPieces(pieces, state, 800, 600); // nothing changed
  assert.deepEqual(writes, []);

  state.mouse.x = 401; // moves only the pieces whose place depends on x
  updateSpotlightPieces(pieces, state, 800, 600);
  assert.deepEqual(writes, ['transform', 'transform', 'transform', 'transform', 'transform']);
  writes.length = 0;
  state.mouse.y = 301;
  updateSpotlightPieces(pieces, state, 800, 600);
  assert.deepEqual(writes, ['transform', 'transform', 'transform']); // above, below, hole

  for (const off of [{ spotlightOn: false }, { dimAlpha: 0 }]) {
    Object.assign(state, { spotlightOn: true, dimAlpha: 0.55 }, off);
    updateSpotlightPieces(pieces, state, 800, 600);
    assert.ok(divs.every((el) => el.hidden), JSON.stringify(off));
  }
  state.dimAlpha = 0.8;
  updateSpotlightPieces(pieces, state, 800, 600);
  assert.ok(divs.every((el) => !el.hidden));
  assert.equal(pieces.elements.left.style.background, 'rgba(0,0,0,0.8)');
});

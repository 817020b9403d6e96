// Layer 1 as the compositor draws it: the dim with its soft-edged hole made
// of five pieces in the body's shadow tree, below the canvas. The hole is a
// square of side 2r holding the radial gradient (dim in its corners); four
// plain rectangles of dim cover the rest of the screen. A pointer move only
// changes the pieces' transforms, so the compositor moves them without
// painting anything, and the canvas stays empty while nothing else is drawn.
// The pixels are those of drawSpotlight: black at dimAlpha, cleared by
// 1, 1, 0 at the offsets 0, inner, 1 of the radius.

const PIECE_NAMES = ['left', 'right', 'above', 'below', 'hole'];

const PIECES_STYLE = `
  .piece {
    position: fixed;
    left: 0;
    top: 0;
    pointer-events: none;
    will-change: transform;
    transform-origin: 0 0;
  }
  .piece[hidden] {
    display: none;
  }
`;

const clamp = (value, low, high) => Math.min(Math.max(value, low), high);

// Where each piece goes, in CSS pixels: {x, y, w, h} for the screen cssW x
// cssH and the hole of radius r at (mx, my). The hole may lie partly or
// wholly off the screen (a pointer on another monitor); the rectangles then
// still cover every pixel of the screen outside it, once.
export function spotlightPieces(mx, my, r, cssW, cssH) {
  const leftEdge = clamp(mx - r, 0, cssW);
  const rightEdge = clamp(mx + r, 0, cssW);
  const topEdge = clamp(my - r, 0, cssH);
  const bottomEdge = clamp(my + r, 0, cssH);
  return {
    left: { x: leftEdge - cssW, y: 0, w: cssW, h: cssH },
    right: { x: rightEdge, y: 0, w: cssW, h: cssH },
    above: { x: mx - r, y: topEdge - cssH, w: 2 * r, h: cssH },
    below: { x: mx - r, y: bottomEdge, w: 2 * r, h: cssH },
    hole: { x: mx - r, y: my - r, w: 2 * r, h: 2 * r },
  };
}

export function dimColor(dimAlpha) {
  return `rgba(0,0,0,${dimAlpha})`;
}

// The hole's background: clear up to `inner` of the radius, then a linear
// ramp to the dim at the radius, the dim beyond it.
export function holeGradient(dimAlpha, edgeBlur) {
  const inner = Math.max(0, 1 - edgeBlur) * 100;
  return `radial-gradient(circle closest-side, rgba(0,0,0,0) 0%, rgba(0,0,0,0) ${inner}%, ${dimColor(dimAlpha)} 100%)`;
}

// Builds the pieces under `host`'s shadow root, in front of the slot that
// shows host's own children (the canvas), so every canvas layer lies above
// the dim.
export function createSpotlightPieces(host) {
  const root = host.attachShadow({ mode: 'closed' });
  const doc = host.ownerDocument;
  const style = doc.createElement('style');
  style.textContent = PIECES_STYLE;
  root.append(style);
  const elements = {};
  for (const name of PIECE_NAMES) {
    const el = doc.createElement('div');
    el.className = 'piece';
    el.hidden = true;
    root.append(el);
    elements[name] = el;
  }
  root.append(doc.createElement('slot'));
  return { elements, shown: false, look: '', sizes: '', places: {} };
}

function setShown(pieces, shown) {
  if (pieces.shown === shown) return;
  pieces.shown = shown;
  for (const el of Object.values(pieces.elements)) el.hidden = !shown;
}

// Brings the pieces in line with the state; writes only what changed.
export function updateSpotlightPieces(pieces, state, cssW, cssH) {
  const shown = state.spotlightOn && state.dimAlpha > 0;
  setShown(pieces, shown);
  if (!shown) return;
  const { elements } = pieces;
  const r = state.spotlightRadius;
  const look = `${state.dimAlpha}|${state.edgeBlur}`;
  if (look !== pieces.look) {
    pieces.look = look;
    const dim = dimColor(state.dimAlpha);
    for (const name of ['left', 'right', 'above', 'below']) elements[name].style.background = dim;
    elements.hole.style.background = holeGradient(state.dimAlpha, state.edgeBlur);
  }
  const place = spotlightPieces(state.mouse.x, state.mouse.y, r, cssW, cssH);
  const sizes = `${r}|${cssW}|${cssH}`;
  const resized = sizes !== pieces.sizes;
  pieces.sizes = sizes;
  for (const name of PIECE_NAMES) {
    const p = place[name];
    const el = elements[name];
    if (resized) {
      el.style.width = `${p.w}px`;
      el.style.height = `${p.h}px`;
    }
    const last = pieces.places[name];
    if (!last || last.x !== p.x || last.y !== p.y) {
      el.style.transform = `translate(${p.x}px, ${p.y}px)`;
      pieces.places[name] = p;
    }
  }
}

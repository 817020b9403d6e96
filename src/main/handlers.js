// How host events and window input change the state record. No DOM here:
// the page entry wires these to the bridge and to window events.

import { addPulsesFromSample } from './clicks.js';
import { addChips } from './keystrokes.js';

export const SECONDARY_BUTTON = 2;

// A sample replaces `mouse` whole. Returns whether anything drawn may have
// changed (the pointer moved or a pulse was born). Samples without finite
// coordinates are dropped: the spotlight gradient cannot be built from them.
export function onMouseUpdate(state, payload, now) {
  if (payload === null || typeof payload !== 'object') return false;
  const x = Number(payload.x);
  const y = Number(payload.y);
  if (!Number.isFinite(x) || !Number.isFinite(y)) return false;
  const moved = x !== state.mouse.x || y !== state.mouse.y;
  state.mouse = {
    x,
    y,
    left: payload.left === true,
    right: payload.right === true,
    middle: payload.middle === true,
  };
  const born = addPulsesFromSample(state, state.mouse, now);
  const settled = settleEndedArrow(state);
  return moved || born || settled;
}

export function onKeysPressed(state, payload, now) {
  if (payload === null || typeof payload !== 'object' || !Array.isArray(payload.keys)) return false;
  addChips(state, payload.keys, now);
  return payload.keys.length > 0;
}

export function onToggleSpotlight(state) {
  state.spotlightOn = !state.spotlightOn;
}

function cursorFor(on) {
  return on ? 'crosshair' : 'none';
}

// Returns the body cursor the mode asks for. Ending arrow mode drops an
// arrow that is still being dragged. The page's own button-up can reach it
// after the host's mode event although the user let go of the button first
// (they come through different channels); the host's pointer samples come in
// order with the mode events, so when the last sample has every button up
// the drag is over and its arrow is kept, as the button-up would have done.
// A sample taken before the release may still show the button down: then
// the arrow waits for the next sample (or for the page's button-up), and is
// dropped only if that sample still has a button down.
export function onAnnotationMode(state, payload) {
  const on = payload === true;
  state.annotationMode = on;
  state.drawingEnding = false;
  if (!on && state.drawing) {
    if (allButtonsUp(state.mouse)) {
      state.arrows.push(state.drawing);
      state.drawing = null;
    } else {
      state.drawingEnding = true;
    }
  }
  return cursorFor(on);
}

function allButtonsUp(mouse) {
  return !mouse.left && !mouse.right && !mouse.middle;
}

// The first sample after arrow mode ended with a button seemingly down.
function settleEndedArrow(state) {
  if (!state.drawingEnding) return false;
  state.drawingEnding = false;
  if (!state.drawing) return false;
  if (allButtonsUp(state.mouse)) state.arrows.push(state.drawing);
  state.drawing = null;
  return true;
}

// Ending paint mode keeps the stroke drawn so far.
export function onPaintMode(state, payload) {
  const on = payload === true;
  state.paintMode = on;
  if (!on && state.paintCurrent) {
    state.paintStrokes.push(state.paintCurrent);
    state.paintCurrent = null;
  }
  return cursorFor(on);
}

export function onClearAnnotations(state) {
  state.arrows = [];
  state.drawing = null;
  state.drawingEnding = false;
  state.paintStrokes = [];
  state.paintCurrent = null;
}

// While a mode is on, a right-button drag must draw instead of opening a menu.
export function suppressesContextMenu(state) {
  return state.paintMode || state.annotationMode;
}

export function onPointerDown(state, button, x, y, now) {
  const color = button === SECONDARY_BUTTON ? state.clickColors.right : state.clickColors.left;
  if (state.paintMode) {
    state.paintCurrent = { points: [{ x, y, t: now }], color };
    return true;
  }
  if (state.annotationMode) {
    state.drawing = { x1: x, y1: y, x2: x, y2: y, color };
    state.drawingEnding = false;
    return true;
  }
  return false;
}

export function onPointerMove(state, x, y, now) {
  if (state.paintCurrent) {
    state.paintCurrent.points.push({ x, y, t: now });
    return true;
  }
  if (state.drawing) {
    state.drawing.x2 = x;
    state.drawing.y2 = y;
    return true;
  }
  return false;
}

export function onPointerUp(state) {
  if (state.paintCurrent) {
    state.paintStrokes.push(state.paintCurrent);
    state.paintCurrent = null;
    return true;
  }
  if (state.drawing) {
    state.arrows.push(state.drawing);
    state.drawing = null;
    state.drawingEnding = false;
    return true;
  }
  return false;
}

// Escape clears only while a drawing mode is on.
export function onKeyDown(state, key) {
  if ((state.annotationMode || state.paintMode) && key === 'Escape') {
    onClearAnnotations(state);
    return true;
  }
  return false;
}

// Entry of the overlay page: wires host events, the settings channel and
// window input to the state record, and runs the frame loop.

import { createState } from './state.js';
import { subscribeHostEvents } from './host.js';
import { applySettingsMessage } from './settings_message.js';
import { RENDER_MODE } from './render_mode.js';
import { createFullRenderer } from './render_full.js';
import { createIncrementalRenderer } from './render_incremental.js';
import { warmUpDrawing } from './warm_up.js';
import { createSpotlightPieces, updateSpotlightPieces } from './spotlight_pieces.js';
import {
  onMouseUpdate,
  onKeysPressed,
  onToggleSpotlight,
  onAnnotationMode,
  onPaintMode,
  onClearAnnotations,
  suppressesContextMenu,
  onPointerDown,
  onPointerMove,
  onPointerUp,
  onKeyDown,
} from './handlers.js';

export const SETTINGS_CHANNEL = 'pointrix-settings';

const canvas = document.getElementById('overlay');
const ctx = canvas.getContext('2d');
const state = createState();
let dpr = readDpr();

function makeCanvas(width, height) {
  const layer = document.createElement('canvas');
  layer.width = width;
  layer.height = height;
  return layer;
}

// The reference redraws the dim on the canvas every frame. Where WebKit
// composites, the program lets the compositor move the dim; where the host
// says the page is painted in software (?compositing=off), which repaints
// whatever moves, the canvas draws the dim and a move repaints only around
// the hole. While the canvas holds nothing it is kept out of the work
// (hidden) and gives back its backing store, a screen's worth of pixels.
const reference = RENDER_MODE === 'reference';
const softwarePaint = new URLSearchParams(window.location.search).get('compositing') === 'off';
const renderer = reference
  ? createFullRenderer(ctx)
  : createIncrementalRenderer(ctx, makeCanvas, { drawsDim: softwarePaint });
const pieces = reference || softwarePaint ? null : createSpotlightPieces(document.body);
let canvasShown = true;
let canvasReleased = false;
let framePending = false;

// The incremental renderer sleeps while nothing changes; every change of
// the state asks for one frame, and the frame asks for more while
// something animates.
function requestFrame() {
  if (framePending) return;
  framePending = true;
  requestAnimationFrame(frame);
}

function frame() {
  framePending = false;
  let again = renderer.continuous;
  try {
    if (pieces) updateSpotlightPieces(pieces, state, window.innerWidth, window.innerHeight);
    if (canvasReleased && renderer.mayDraw(state)) sizeCanvas();
    again = renderer.render(state, dpr, performance.now()) || again;
    if (!reference) {
      const holds = renderer.holdsPixels();
      showCanvas(holds);
      if (!holds) releaseCanvas();
    }
  } catch (err) {
    // A layer that throws must not end the loop, and a half-drawn frame
    // must not stay on screen: the next frame repaints everything.
    console.error('frame failed:', err);
    renderer.invalidate();
  }
  if (again) requestFrame();
}

function showCanvas(shown) {
  if (shown === canvasShown) return;
  canvasShown = shown;
  canvas.style.visibility = shown ? '' : 'hidden';
}

function releaseCanvas() {
  if (canvasReleased) return;
  canvasReleased = true;
  canvas.width = 0;
  canvas.height = 0;
  renderer.invalidate();
}

// Setting the size empties the backing store, even to the same size.
function sizeCanvas() {
  canvasReleased = false;
  canvas.width = Math.trunc(window.innerWidth * dpr);
  canvas.height = Math.trunc(window.innerHeight * dpr);
  renderer.invalidate();
}

function changed(result = true) {
  if (result) requestFrame();
}

function readDpr() {
  return window.devicePixelRatio || 1;
}

function resize() {
  dpr = readDpr();
  canvas.style.width = `${window.innerWidth}px`;
  canvas.style.height = `${window.innerHeight}px`;
  if (canvasReleased) renderer.invalidate();
  else sizeCanvas();
  requestFrame();
}

resize();
warmUpDrawing(ctx);
// Nothing is on the canvas yet: it joins the work with the first frame
// that draws on it.
if (!reference) showCanvas(false);
window.addEventListener('resize', resize);

subscribeHostEvents({
  'mouse-update': (payload) => changed(onMouseUpdate(state, payload, performance.now())),
  'keys-pressed': (payload) => changed(onKeysPressed(state, payload, performance.now())),
  'toggle-spotlight': () => {
    onToggleSpotlight(state);
    changed();
  },
  'annotation-mode': (payload) => {
    document.body.style.cursor = onAnnotationMode(state, payload);
    changed();
  },
  'clear-annotations': () => {
    onClearAnnotations(state);
    changed();
  },
  'paint-mode': (payload) => {
    document.body.style.cursor = onPaintMode(state, payload);
    changed();
  },
});

const channel = new BroadcastChannel(SETTINGS_CHANNEL);
channel.addEventListener('message', (event) => changed(applySettingsMessage(state, event.data)));

window.addEventListener('contextmenu', (event) => {
  if (suppressesContextMenu(state)) event.preventDefault();
});
window.addEventListener('mousedown', (event) => {
  changed(onPointerDown(state, event.button, event.clientX, event.clientY, performance.now()));
});
window.addEventListener('mousemove', (event) => {
  changed(onPointerMove(state, event.clientX, event.clientY, performance.now()));
});
window.addEventListener('mouseup', () => changed(onPointerUp(state)));
window.addEventListener('keydown', (event) => changed(onKeyDown(state, event.key)));

requestFrame();

// Entry of the overlay page: wires host events, the settings channel and
// window input to the state record, and runs the frame loop.

import { createState } from './state.js';
import { subscribeHostEvents } from './host.js';
import { applySettingsMessage } from './settings_message.js';
import { drawFullFrame } from './frame.js';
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

function readDpr() {
  return window.devicePixelRatio || 1;
}

function resize() {
  dpr = readDpr();
  canvas.width = Math.trunc(window.innerWidth * dpr);
  canvas.height = Math.trunc(window.innerHeight * dpr);
  canvas.style.width = `${window.innerWidth}px`;
  canvas.style.height = `${window.innerHeight}px`;
}

resize();
window.addEventListener('resize', resize);

subscribeHostEvents({
  'mouse-update': (payload) => onMouseUpdate(state, payload, performance.now()),
  'keys-pressed': (payload) => onKeysPressed(state, payload, performance.now()),
  'toggle-spotlight': () => onToggleSpotlight(state),
  'annotation-mode': (payload) => {
    document.body.style.cursor = onAnnotationMode(state, payload);
  },
  'clear-annotations': () => onClearAnnotations(state),
  'paint-mode': (payload) => {
    document.body.style.cursor = onPaintMode(state, payload);
  },
});

const channel = new BroadcastChannel(SETTINGS_CHANNEL);
channel.addEventListener('message', (event) => applySettingsMessage(state, event.data));

window.addEventListener('contextmenu', (event) => {
  if (suppressesContextMenu(state)) event.preventDefault();
});
window.addEventListener('mousedown', (event) => {
  onPointerDown(state, event.button, event.clientX, event.clientY, performance.now());
});
window.addEventListener('mousemove', (event) => {
  onPointerMove(state, event.clientX, event.clientY, performance.now());
});
window.addEventListener('mouseup', () => onPointerUp(state));
window.addEventListener('keydown', (event) => onKeyDown(state, event.key));

// A layer that throws must not end the loop: the next frame draws again.
function frame() {
  try {
    drawFullFrame(ctx, state, dpr, performance.now());
  } catch (err) {
    console.error('frame failed:', err);
  } finally {
    requestAnimationFrame(frame);
  }
}

requestAnimationFrame(frame);

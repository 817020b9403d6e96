// The reference renderer: clears the canvas and draws every layer in every
// display frame.

import { drawFullFrame } from './frame.js';

export function createFullRenderer(ctx) {
  return {
    continuous: true,
    invalidate() {},
    render(state, dpr, now) {
      drawFullFrame(ctx, state, dpr, now);
      return true;
    },
  };
}

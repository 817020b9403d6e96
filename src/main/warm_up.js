// The first text and the first blurred shadow that WebKit draws cost it about
// a second (font lookup, glyph and blur set-up), which would hold up the
// first chip, the first pulse and every host event queued behind them. The
// page pays that cost while it loads, on the overlay's own canvas, and clears
// what it drew before the first frame.

import { drawPulse } from './clicks.js';
import { CHIP_FONT, CHIP_SHADOW, CHIP_SHADOW_BLUR } from './keystrokes.js';

const SAMPLE_TEXT = 'Ctrl Shift Alt \u2318 \u2190\u2191\u2192\u2193 \u232B Esc Return Space AZaz09';

export function warmUpDrawing(ctx) {
  ctx.save();
  ctx.font = CHIP_FONT;
  ctx.textBaseline = 'middle';
  ctx.textAlign = 'center';
  ctx.shadowColor = CHIP_SHADOW;
  ctx.shadowBlur = CHIP_SHADOW_BLUR;
  ctx.fillStyle = 'rgba(255,255,255,1)';
  ctx.measureText(SAMPLE_TEXT);
  ctx.fillText(SAMPLE_TEXT, 400, 60);
  ctx.restore();
  drawPulse(ctx, { x: 60, y: 60, bornAt: 0, color: '#ff3da7' }, 100, 0);
  // Reading a pixel makes the canvas carry out the drawing now.
  ctx.getImageData(0, 0, 1, 1);
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
  ctx.restore();
}

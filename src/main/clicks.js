// Layer 2: a growing, fading pulse at every left or right button-down edge
// reported by the host's pointer samples.

import { hexToRgba } from './color.js';

export const PULSE_LIFE_MS = 500;
export const PULSE_GLOW_BLUR = 18;

export function pulseAt(ageMs, maxSize) {
  const t = ageMs / PULSE_LIFE_MS;
  return { radius: maxSize * (0.3 + 0.7 * t), alpha: 0.55 * (1 - t) };
}

// Edges are judged per sample, so a press and release between two samples
// makes no pulse and a held button makes exactly one.
export function addPulsesFromSample(state, sample, now) {
  const before = state.clicks.length;
  if (sample.left && !state.prevButtons.left) {
    state.clicks.push({ x: sample.x, y: sample.y, bornAt: now, color: state.clickColors.left });
  }
  if (sample.right && !state.prevButtons.right) {
    state.clicks.push({ x: sample.x, y: sample.y, bornAt: now, color: state.clickColors.right });
  }
  state.prevButtons.left = sample.left;
  state.prevButtons.right = sample.right;
  return state.clicks.length !== before;
}

export function prunePulses(state, now) {
  if (state.clicks.some((p) => now - p.bornAt >= PULSE_LIFE_MS)) {
    state.clicks = state.clicks.filter((p) => now - p.bornAt < PULSE_LIFE_MS);
  }
}

export function drawPulse(ctx, pulse, maxSize, now) {
  const { radius, alpha } = pulseAt(now - pulse.bornAt, maxSize);
  ctx.save();
  ctx.fillStyle = hexToRgba(pulse.color, alpha);
  ctx.shadowColor = hexToRgba(pulse.color, 0.6);
  ctx.shadowBlur = PULSE_GLOW_BLUR;
  ctx.beginPath();
  ctx.arc(pulse.x, pulse.y, radius, 0, Math.PI * 2);
  ctx.fill();
  ctx.strokeStyle = hexToRgba(pulse.color, alpha + 0.15);
  ctx.lineWidth = 2;
  ctx.stroke();
  ctx.restore();
}

export function drawClicks(ctx, state, now) {
  prunePulses(state, now);
  for (const pulse of state.clicks) drawPulse(ctx, pulse, state.clickMaxSize, now);
}

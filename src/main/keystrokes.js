// Layer 5: a centred row of fading chips for the most recent key labels.

export const CHIP_FONT = '600 22px -apple-system, "Segoe UI", system-ui, sans-serif';
export const CHIPS_SHOWN = 6;
export const CHIP_PAD = 14;
export const CHIP_HEIGHT = 44;
export const CHIP_RADIUS = 10;
export const CHIP_GAP = 6;
export const CHIP_SHADOW = 'rgba(0,0,0,0.5)';
export const CHIP_SHADOW_BLUR = 12;

export function addChips(state, keys, now) {
  for (const label of keys) state.keyChips.push({ label: String(label), bornAt: now });
}

export function pruneChips(state, now) {
  if (state.keyChips.some((c) => now - c.bornAt >= state.keyFadeMs)) {
    state.keyChips = state.keyChips.filter((c) => now - c.bornAt < state.keyFadeMs);
  }
}

export function shownChips(state) {
  return state.keyChips.slice(-CHIPS_SHOWN);
}

// Left edges and centre line of a row of chips of the given widths; a row
// wider than the screen overflows both edges equally.
export function chipRow(widths, cssW, cssH, keysPos) {
  const total = widths.reduce((sum, w) => sum + w, 0) + CHIP_GAP * (widths.length - 1);
  const y = keysPos === 'top' ? 100 : cssH - 160;
  let x = (cssW - total) / 2;
  const lefts = [];
  for (const w of widths) {
    lefts.push(x);
    x = x + w + CHIP_GAP;
  }
  return { lefts, y, total };
}

export function roundedRect(ctx, x, y, w, h, r) {
  ctx.beginPath();
  ctx.moveTo(x + r, y);
  ctx.arcTo(x + w, y, x + w, y + h, r);
  ctx.arcTo(x + w, y + h, x, y + h, r);
  ctx.arcTo(x, y + h, x, y, r);
  ctx.arcTo(x, y, x + w, y, r);
  ctx.closePath();
}

export function setChipText(ctx) {
  ctx.font = CHIP_FONT;
  ctx.textBaseline = 'middle';
  ctx.shadowColor = CHIP_SHADOW;
  ctx.shadowBlur = CHIP_SHADOW_BLUR;
}

export function measureChips(ctx, chips) {
  return chips.map((c) => ctx.measureText(c.label).width + 2 * CHIP_PAD);
}

export function drawChipRow(ctx, chips, widths, row, fadeMs, now) {
  chips.forEach((chip, i) => {
    const a = 1 - (now - chip.bornAt) / fadeMs;
    ctx.fillStyle = `rgba(28,28,32,${0.85 * a})`;
    ctx.strokeStyle = `rgba(255,255,255,${0.18 * a})`;
    ctx.lineWidth = 1;
    roundedRect(ctx, row.lefts[i], row.y - CHIP_HEIGHT / 2, widths[i], CHIP_HEIGHT, CHIP_RADIUS);
    ctx.fill();
    ctx.stroke();
    ctx.fillStyle = `rgba(255,255,255,${a})`;
    ctx.textAlign = 'center';
    ctx.fillText(chip.label, row.lefts[i] + widths[i] / 2, row.y);
  });
}

export function drawKeystrokes(ctx, state, cssW, cssH, now) {
  pruneChips(state, now);
  if (state.keyChips.length === 0) return;
  const chips = shownChips(state);
  ctx.save();
  setChipText(ctx);
  const widths = measureChips(ctx, chips);
  drawChipRow(ctx, chips, widths, chipRow(widths, cssW, cssH, state.keysPos), state.keyFadeMs, now);
  ctx.restore();
}

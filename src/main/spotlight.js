// Layer 1: the dim with a soft-edged hole around the pointer.

export function drawSpotlight(ctx, state, cssW, cssH) {
  fillDim(ctx, state, 0, 0, cssW, cssH);
  cutHole(ctx, state);
}

// The dim over one rectangle, in the context's current units.
export function fillDim(ctx, state, x, y, width, height) {
  ctx.globalCompositeOperation = 'source-over';
  ctx.shadowColor = 'rgba(0,0,0,0)';
  ctx.shadowBlur = 0;
  ctx.fillStyle = `rgba(0,0,0,${state.dimAlpha})`;
  ctx.fillRect(x, y, width, height);
}

// Clears the hole out of the dim: fully up to `inner` of the radius, then
// less and less to the radius.
export function cutHole(ctx, state) {
  const mx = state.mouse.x;
  const my = state.mouse.y;
  const r = state.spotlightRadius;
  ctx.globalCompositeOperation = 'destination-out';
  const inner = Math.max(0, 1 - state.edgeBlur);
  const gradient = ctx.createRadialGradient(mx, my, 0, mx, my, r);
  gradient.addColorStop(0, 'rgba(0,0,0,1)');
  gradient.addColorStop(inner, 'rgba(0,0,0,1)');
  gradient.addColorStop(1, 'rgba(0,0,0,0)');
  ctx.fillStyle = gradient;
  ctx.beginPath();
  ctx.arc(mx, my, r, 0, Math.PI * 2);
  ctx.fill();
  ctx.globalCompositeOperation = 'source-over';
}

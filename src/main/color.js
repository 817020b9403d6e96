// Colour text for the canvas from a "#rrggbb" string and an opacity.

const HEX6 = /^#?[0-9a-fA-F]{6}$/;

// Anything but six hex digits falls back to the default left colour, so a
// bad colour still draws a visible pulse instead of failing.
export function hexToRgba(hex, alpha) {
  if (typeof hex !== 'string' || !HEX6.test(hex)) {
    return `rgba(255,61,167,${alpha})`;
  }
  const n = parseInt(hex.slice(-6), 16);
  return `rgba(${(n >> 16) & 255},${(n >> 8) & 255},${n & 255},${alpha})`;
}

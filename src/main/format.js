// Value-cell texts of the settings page.

// Milliseconds as seconds with one decimal. toFixed rounds by the exact
// double value and takes the larger candidate on an exact tie, so 750 gives
// "0.8" (0.75 is exact) and 850 gives "0.8" (0.85 lies just below).
export function formatFade(v) {
  return `${(Number(v) / 1000).toFixed(1)} s`;
}

const SUFFIX = {
  radius: ' px',
  dim: ' %',
  blur: ' %',
  clickSize: ' px',
  paintWidth: ' px',
};

export function formatValue(id, v) {
  if (id === 'keysFade') return formatFade(v);
  return `${v}${SUFFIX[id] ?? ''}`;
}

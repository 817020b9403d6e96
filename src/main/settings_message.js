// Applies one settings-channel message ({key, value}) to the state record.

function toNumber(value) {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return NaN;
}

// Numbers that would make a layer throw (and so stop the frame loop) are
// refused: non-finite values, a negative pulse size, a radius of 0 or less,
// and an edge softness outside 0 to 100 %.
function numberSetter(field, scale, isValid) {
  return (state, value) => {
    const n = toNumber(value);
    if (!Number.isFinite(n) || !isValid(n)) return false;
    state[field] = scale === 1 ? n : n / scale;
    return true;
  };
}

const any = () => true;

const APPLY = new Map([
  ['radius', numberSetter('spotlightRadius', 1, (n) => n > 0)],
  ['dim', numberSetter('dimAlpha', 100, any)],
  ['blur', numberSetter('edgeBlur', 100, (n) => n >= 0 && n <= 100)],
  ['leftColor', (state, value) => ((state.clickColors.left = String(value)), true)],
  ['rightColor', (state, value) => ((state.clickColors.right = String(value)), true)],
  ['clickSize', numberSetter('clickMaxSize', 1, (n) => n >= 0)],
  ['keysOn', (state, value) => ((state.keysOn = Boolean(value)), true)],
  ['keysFade', numberSetter('keyFadeMs', 1, any)],
  ['keysPos', (state, value) => ((state.keysPos = value === 'top' ? 'top' : 'bottom'), true)],
  ['paintWidth', numberSetter('paintMaxWidth', 1, any)],
]);

export const SETTINGS_KEYS = [...APPLY.keys()];

// Returns whether the message changed the state; anything that is not an
// object with a known key is ignored.
export function applySettingsMessage(state, data) {
  if (data === null || typeof data !== 'object') return false;
  const apply = typeof data.key === 'string' ? APPLY.get(data.key) : undefined;
  return apply ? apply(state, data.value) : false;
}

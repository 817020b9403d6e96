import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createState } from '../../src/main/state.js';
import { applySettingsMessage } from '../../src/main/settings_message.js';

const read = (state, path) => path.split('.').reduce((o, k) => o[k], state);

test('each key converts its value into one state field', () => {
  const cases = [
    ['radius', '250', 'spotlightRadius', 250],
    ['dim', '100', 'dimAlpha', 1],
    ['dim', '0', 'dimAlpha', 0],
    ['dim', '55', 'dimAlpha', 0.55],
    ['blur', '30', 'edgeBlur', 0.3],
    ['blur', '100', 'edgeBlur', 1],
    ['leftColor', '#00ff00', 'clickColors.left', '#00ff00'],
    ['rightColor', '#123abc', 'clickColors.right', '#123abc'],
    ['clickSize', '40', 'clickMaxSize', 40],
    ['keysOn', false, 'keysOn', false],
    ['keysOn', true, 'keysOn', true],
    ['keysFade', '500', 'keyFadeMs', 500],
    ['keysPos', 'top', 'keysPos', 'top'],
    ['keysPos', 'Top', 'keysPos', 'bottom'],
    ['keysPos', 'left', 'keysPos', 'bottom'],
    ['paintWidth', '16', 'paintMaxWidth', 16],
  ];
  for (const [key, value, field, expected] of cases) {
    const state = createState();
    const before = JSON.stringify({ ...state, [field.split('.')[0]]: null });
    assert.equal(applySettingsMessage(state, { key, value }), true, key);
    assert.equal(read(state, field), expected, `${key} = ${value}`);
    assert.equal(JSON.stringify({ ...state, [field.split('.')[0]]: null }), before, `${key} touched more`);
  }
});

test('non-objects, unknown keys and values that would break drawing are ignored', () => {
  const messages = [
    null,
    undefined,
    'radius',
    42,
    [],
    {},
    { key: 'unknown', value: '1' },
    { key: 'toString', value: '1' },
    { key: '__proto__', value: '1' },
    { key: 'spotlightRadius', value: '200' },
    { key: 'radius', value: 'abc' },
    { key: 'radius', value: '' },
    { key: 'radius', value: '0' },
    { key: 'radius', value: '-5' },
    { key: 'blur', value: '101' },
    { key: 'blur', value: '-1' },
    { key: 'dim', value: 'Infinity' },
    { key: 'clickSize', value: '-1' },
    { key: 'keysFade', value: 'NaN' },
    { key: 'paintWidth', value: null },
  ];
  for (const message of messages) {
    const state = createState();
    assert.equal(applySettingsMessage(state, message), false, JSON.stringify(message));
    assert.deepEqual(state, createState(), JSON.stringify(message));
  }
});

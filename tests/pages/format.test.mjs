import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formatFade, formatValue } from '../../src/main/format.js';

test('fade cell: one decimal by the exact double, exact ties going up', () => {
  const cases = [
    ['500', '0.5 s'],
    ['750', '0.8 s'], // 0.75 is exact: a tie, rounded up
    ['850', '0.8 s'], // 0.85 is stored just below
    ['950', '0.9 s'], // 0.95 is stored just below
    ['1250', '1.3 s'], // exact tie
    ['2000', '2.0 s'],
    ['2049', '2.0 s'],
    ['2050', '2.0 s'], // 2.05 is stored just below
    ['5000', '5.0 s'],
  ];
  for (const [v, expected] of cases) assert.equal(formatFade(v), expected, v);
});

test('value cells append their units', () => {
  const cases = [
    ['radius', '130', '130 px'],
    ['dim', '55', '55 %'],
    ['blur', '30', '30 %'],
    ['clickSize', '100', '100 px'],
    ['paintWidth', '8', '8 px'],
    ['keysFade', '2000', '2.0 s'],
  ];
  for (const [id, v, expected] of cases) assert.equal(formatValue(id, v), expected, id);
});

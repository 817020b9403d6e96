import { test } from 'node:test';
import assert from 'node:assert/strict';
import { hexToRgba } from '../../src/main/color.js';

test('hexToRgba converts six hex digits and falls back to the default pink', () => {
  const cases = [
    ['#ff3da7', 0.55, 'rgba(255,61,167,0.55)'],
    ['#4cc2ff', 0.6, 'rgba(76,194,255,0.6)'],
    ['4CC2FF', 1, 'rgba(76,194,255,1)'],
    ['#000000', 0, 'rgba(0,0,0,0)'],
    ['#AbCdEf', 0.275, 'rgba(171,205,239,0.275)'],
    ['#fff', 0.5, 'rgba(255,61,167,0.5)'],
    ['##ff3da7', 0.5, 'rgba(255,61,167,0.5)'],
    ['#ff3da7 ', 0.5, 'rgba(255,61,167,0.5)'],
    ['#gg0000', 0.5, 'rgba(255,61,167,0.5)'],
    ['#ff3da700', 0.5, 'rgba(255,61,167,0.5)'],
    ['', 0.1, 'rgba(255,61,167,0.1)'],
    [undefined, 0.1, 'rgba(255,61,167,0.1)'],
    ['#102030', 0.1 + 0.2, 'rgba(16,32,48,0.30000000000000004)'],
  ];
  for (const [hex, alpha, expected] of cases) {
    assert.equal(hexToRgba(hex, alpha), expected, `${hex} at ${alpha}`);
  }
});

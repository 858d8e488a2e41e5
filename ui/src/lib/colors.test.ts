import { describe, expect, test } from 'vitest';
import { colorToHex, hexToColor } from './colors';

describe('pen colours as hex', () => {
  test('colorToHex writes lower-case pairs and clamps each channel', () => {
    const cases: [{ r: number; g: number; b: number }, string][] = [
      [{ r: 0, g: 0, b: 0 }, '#000000'],
      [{ r: 255, g: 171, b: 9 }, '#ffab09'],
      [{ r: 300, g: -4, b: 16 }, '#ff0010'],
    ];
    for (const [color, hex] of cases) expect(colorToHex(color), hex).toBe(hex);
  });

  test('hexToColor reads the three pairs, 0 where a pair does not parse', () => {
    const cases: [string, { r: number; g: number; b: number }][] = [
      ['#ffab09', { r: 255, g: 171, b: 9 }],
      ['FFAB09', { r: 255, g: 171, b: 9 }],
      ['#zz8000', { r: 0, g: 128, b: 0 }],
      ['#12', { r: 18, g: 0, b: 0 }],
      ['', { r: 0, g: 0, b: 0 }],
    ];
    for (const [hex, color] of cases) expect(hexToColor(hex), hex).toEqual(color);
  });
});

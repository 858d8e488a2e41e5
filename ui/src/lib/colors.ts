// The colour of a pen or attribute as the colour input and the swatches take it: "#rrggbb".

import type { Color } from './api/records';

const channelHex = (value: number): string =>
  Math.min(255, Math.max(0, Math.round(Number.isFinite(value) ? value : 0)))
    .toString(16)
    .padStart(2, '0');

/** "#" and two lower-case hex digits per channel, each channel clamped to 0–255. */
export function colorToHex(color: Color): string {
  return `#${channelHex(color.r)}${channelHex(color.g)}${channelHex(color.b)}`;
}

/** The channels of "#rrggbb" (the "#" optional); a pair that does not parse gives 0. */
export function hexToColor(text: string): Color {
  const digits = text.startsWith('#') ? text.slice(1) : text;
  const channel = (at: number): number => {
    const pair = digits.slice(at, at + 2);
    return /^[0-9a-fA-F]{2}$/.test(pair) ? parseInt(pair, 16) : 0;
  };
  return { r: channel(0), g: channel(2), b: channel(4) };
}

// The keyboard rules of a radio group: the arrows move the choice, wrapping at both ends.

/** The option chosen after `key` on the option at `index`, or null when the key does nothing. */
export function stepChoice(index: number, key: string, count: number): number | null {
  if (count === 0) return null;
  if (key === 'ArrowRight' || key === 'ArrowDown') return (index + 1) % count;
  if (key === 'ArrowLeft' || key === 'ArrowUp') return (index - 1 + count) % count;
  return null;
}

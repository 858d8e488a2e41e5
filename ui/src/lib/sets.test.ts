import { describe, expect, it } from 'vitest';
import { toggled } from './sets';

describe('a toggled selection', () => {
  it('adds or takes away one item, the others in the order they were chosen, in a new set', () => {
    const chosen = new Set([12]);
    const more = toggled(chosen, 4);
    expect([...more]).toEqual([12, 4]);
    expect([...chosen]).toEqual([12]);
    expect([...toggled(more, 12)]).toEqual([4]);
    expect([...toggled(new Set(['a', 'b', 'c']), 'b')]).toEqual(['a', 'c']);
  });
});

import { describe, expect, it } from 'vitest';
import { sameMembers, toggled } from './sets';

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

describe('two selections', () => {
  it.each([
    [[], [], true],
    [[4, 12], [12, 4], true],
    [[4], [4, 12], false],
    [[4, 12], [4, 13], false],
  ])('%j and %j hold the same items: %s', (a, b, same) => {
    expect(sameMembers(new Set(a), new Set(b))).toBe(same);
  });
});

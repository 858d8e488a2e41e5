import { describe, expect, it } from 'vitest';
import { stepChoice } from './segmented';

describe('the keys of a segmented control', () => {
  it('move the choice by the arrows, wrapping at both ends, and ignore every other key', () => {
    const cases: [number, string, number | null][] = [
      [0, 'ArrowRight', 1],
      [0, 'ArrowDown', 1],
      [2, 'ArrowRight', 0],
      [1, 'ArrowLeft', 0],
      [1, 'ArrowUp', 0],
      [0, 'ArrowLeft', 2],
      [0, 'ArrowUp', 2],
      [1, 'Home', null],
      [1, 'End', null],
      [1, ' ', null],
      [1, 'Enter', null],
      [1, 'Tab', null],
    ];
    for (const [index, key, next] of cases) expect(stepChoice(index, key, 3), `${index} ${key}`).toBe(next);
    expect(stepChoice(0, 'ArrowRight', 1)).toBe(0);
    expect(stepChoice(0, 'ArrowRight', 0)).toBeNull();
  });
});

import { describe, expect, it } from 'vitest';
import { forEachAtMost } from './pool';

describe('requests with a bound on those in flight', () => {
  it('runs every item once, never more than the bound at a time', async () => {
    let running = 0;
    let most = 0;
    const done: number[] = [];
    const items = Array.from({ length: 40 }, (_, n) => n);
    await forEachAtMost(items, 6, async (n) => {
      running += 1;
      most = Math.max(most, running);
      await new Promise((resolve) => setTimeout(resolve, n % 3));
      done.push(n);
      running -= 1;
    });
    expect(most).toBe(6);
    expect([...done].sort((a, b) => a - b)).toEqual(items);
  });
});

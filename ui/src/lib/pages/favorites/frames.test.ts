import { describe, expect, it } from 'vitest';
import { frameBatch } from './frames';

describe('answers batched per frame', () => {
  it('hands on everything that arrived before the frame in one delivery', () => {
    const frames: (() => void)[] = [];
    const delivered: number[][] = [];
    const batch = frameBatch<number>(
      (items) => delivered.push(items),
      (run) => frames.push(run),
    );
    for (let n = 1; n <= 500; n++) batch.push(n);
    expect(frames).toHaveLength(1);
    frames.shift()!();
    batch.push(501);
    batch.push(502);
    expect(frames).toHaveLength(1);
    frames.shift()!();
    expect(delivered.map((items) => items.length)).toEqual([500, 2]);
    expect(delivered.flat()).toEqual(Array.from({ length: 502 }, (_, n) => n + 1));
  });

  it('flushes at once what waits, and a frame after it delivers nothing twice', () => {
    const frames: (() => void)[] = [];
    const delivered: string[][] = [];
    const batch = frameBatch<string>(
      (items) => delivered.push(items),
      (run) => frames.push(run),
    );
    batch.push('a');
    batch.flush();
    frames.shift()!();
    batch.flush();
    expect(delivered).toEqual([['a']]);
  });
});

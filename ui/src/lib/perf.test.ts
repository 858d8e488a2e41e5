import { afterEach, describe, expect, it, vi } from 'vitest';
import { measureAfterPaint, measureSince } from './perf';

describe('page measures', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    performance.clearMeasures();
  });

  it('records a measure from the start given', () => {
    const start = performance.now();
    measureSince('delva:test', start);
    const [entry] = performance.getEntriesByName('delva:test');
    expect(entry.startTime).toBeCloseTo(start, 3);
  });

  it('never fails the action when the page cannot measure', () => {
    vi.stubGlobal('performance', {
      now: () => 0,
      measure: () => {
        throw new Error('no measures here');
      },
    });
    expect(() => measureSince('delva:test', 0)).not.toThrow();
  });

  it('ends the measure only after the next frame', async () => {
    let frame: (() => void) | null = null;
    vi.stubGlobal('requestAnimationFrame', (callback: () => void) => {
      frame = callback;
      return 1;
    });
    const done = measureAfterPaint('delva:paint', performance.now());
    await Promise.resolve();
    expect(performance.getEntriesByName('delva:paint')).toHaveLength(0);
    (frame as unknown as () => void)();
    await done;
    expect(performance.getEntriesByName('delva:paint')).toHaveLength(1);
  });
});

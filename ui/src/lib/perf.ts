// The page's own timings, as performance measures named "delva:<row>" that the page benchmarks
// read (e2e/bench). A web view without measures must never turn a finished action into a
// failed one, so recording a measure cannot throw.

/** Records the measure `name` from `start` (a `performance.now()` reading) to now. */
export function measureSince(name: string, start: number): void {
  try {
    performance.measure(name, { start });
  } catch {
    // Nothing to measure with.
  }
}

/**
 * Records the measure `name` from `start` to the moment the next frame has been drawn, so that
 * it covers what the user waits for: the stores set, the components updated and the result on
 * screen. A task posted from an animation-frame callback runs after that frame's paint.
 */
export function measureAfterPaint(name: string, start: number): Promise<void> {
  if (typeof requestAnimationFrame !== 'function') {
    measureSince(name, start);
    return Promise.resolve();
  }
  return new Promise((done) => {
    requestAnimationFrame(() =>
      setTimeout(() => {
        measureSince(name, start);
        done();
      }, 0),
    );
  });
}

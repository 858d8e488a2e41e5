// Answers that arrive faster than the screen can show them: kept as they come and handed on
// together once per animation frame, so that 2,000 previews cost a few dozen redraws of the
// list rather than 2,000.

export type Schedule = (run: () => void) => void;

export interface FrameBatch<T> {
  push(item: T): void;
  /** Hands on what is waiting now, without waiting for the frame (the last answer is in). */
  flush(): void;
}

const nextFrame: Schedule = (run) => {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => run());
  else setTimeout(run, 16);
};

export function frameBatch<T>(deliver: (items: T[]) => void, schedule: Schedule = nextFrame): FrameBatch<T> {
  let waiting: T[] = [];
  let scheduled = false;

  function flush() {
    scheduled = false;
    if (waiting.length === 0) return;
    const items = waiting;
    waiting = [];
    deliver(items);
  }

  return {
    push(item) {
      waiting.push(item);
      if (scheduled) return;
      scheduled = true;
      schedule(flush);
    },
    flush,
  };
}

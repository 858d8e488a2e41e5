import { get, writable } from 'svelte/store';
import { describe, expect, it } from 'vitest';
import { CommitQueue, RevisionCommits, STACK_LIMIT } from './commits';

// A native side that stores numbers, refuses the ones it is told to, and answers when released.
function setup(refused: Set<number> = new Set()) {
  let stored = 0;
  const sent: number[] = [];
  const failures: unknown[] = [];
  const gates: (() => void)[] = [];
  let gated = false;
  const undoStack = writable<number[]>([]);
  const redoStack = writable<number[]>([]);
  const queue = new CommitQueue();
  const commits = new RevisionCommits<number, null>(queue, {
    current: () => stored,
    stored: (r) => (stored = r),
    send: async (r) => {
      sent.push(r);
      if (gated) await new Promise<void>((release) => gates.push(release));
      if (refused.has(r)) throw `recusado ${r}`;
      return null;
    },
    undoStack,
    redoStack,
    after: () => {},
    failed: (error) => failures.push(error),
  });
  return {
    commits,
    queue,
    sent,
    failures,
    undo: () => get(undoStack),
    redo: () => get(redoStack),
    stored: () => stored,
    gate: (on: boolean) => (gated = on),
    /** Lets the commit waiting in `send` answer, once it has got there. */
    release: async () => {
      while (gates.length === 0) await new Promise((r) => setTimeout(r, 0));
      gates.shift()!();
    },
  };
}

describe('the page commits', () => {
  it('builds a change made during a commit on that commit’s result', async () => {
    const s = setup();
    s.gate(true);
    const first = s.commits.change((r) => r + 1);
    const second = s.commits.change((r) => r + 10);
    expect(s.queue.busy).toBe(true);
    await s.release();
    await first;
    await s.release();
    await second;
    expect(s.sent).toEqual([1, 11]);
    expect([s.stored(), s.undo()]).toEqual([11, [0, 1]]);
    await s.queue.idle();
    expect(s.queue.busy).toBe(false);
  });

  it('undoes and redoes whole revisions, and a new change empties the redo stack', async () => {
    const s = setup();
    await s.commits.change(() => 5);
    await s.commits.change(() => 7);
    expect(await s.commits.undo()).toBe(true);
    expect([s.stored(), s.undo(), s.redo()]).toEqual([5, [0], [7]]);
    await s.commits.redo();
    expect([s.stored(), s.undo(), s.redo()]).toEqual([7, [0, 5], []]);
    await s.commits.undo();
    await s.commits.change(() => 9);
    expect([s.stored(), s.undo(), s.redo()]).toEqual([9, [0, 5], []]);
    expect(await s.commits.redo()).toBe(false);
  });

  it('keeps a refused step on its stack and stores nothing', async () => {
    const s = setup(new Set([0, 3]));
    await s.commits.change(() => 2);
    expect(await s.commits.change(() => 3)).toBe(false);
    expect(await s.commits.undo()).toBe(false);
    expect([s.stored(), s.undo(), s.redo(), s.failures]).toEqual([2, [0], [], ['recusado 3', 'recusado 0']]);
    // A change refused on the page sends nothing.
    expect(await s.commits.change(() => null)).toBe(false);
    expect(s.sent).toEqual([2, 3, 0]);
  });

  it(`drops the oldest step after ${STACK_LIMIT}`, async () => {
    const s = setup();
    for (let n = 1; n <= STACK_LIMIT + 1; n += 1) await s.commits.change(() => n);
    expect(s.undo()).toHaveLength(STACK_LIMIT);
    expect(s.undo()[0]).toBe(1);
  });
});

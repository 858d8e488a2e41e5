// The review page's commits of whole revisions, with its own undo and redo stacks.
//
// Commits run one at a time, in the order they were asked for, and each change is built from the
// revision the previous commit left: two changes made in quick succession must not both start
// from the same revision, or the second would send a revision without the first and undo it.

import { get, type Writable } from 'svelte/store';

/** The most revisions an undo or redo stack keeps; the oldest step goes first. */
export const STACK_LIMIT = 200;

export type Direction = 'push' | 'undo' | 'redo';

/** One queue for every commit of the page, so pen and attribute commits never overlap either. */
export class CommitQueue {
  private tail: Promise<unknown> = Promise.resolve();
  private pending = 0;
  private readonly listeners = new Set<(busy: boolean) => void>();

  get busy(): boolean {
    return this.pending > 0;
  }

  /** Calls `listener` whenever the queue starts or stops having work. */
  onBusy(listener: (busy: boolean) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  run<T>(task: () => Promise<T>): Promise<T> {
    this.pending += 1;
    if (this.pending === 1) for (const listener of this.listeners) listener(true);
    const next = this.tail.then(task);
    this.tail = next
      .catch(() => {})
      .finally(() => {
        this.pending -= 1;
        if (this.pending === 0) for (const listener of this.listeners) listener(false);
      });
    return next;
  }

  /** Resolves once every commit asked for so far has ended. */
  idle(): Promise<void> {
    return this.tail.then(() => undefined);
  }
}

export interface RevisionSide<R, A> {
  /** The revision the page holds as stored. */
  current(): R;
  /** Called after a commit the native side accepted. */
  stored(revision: R): void;
  send(revision: R): Promise<A>;
  undoStack: Writable<R[]>;
  redoStack: Writable<R[]>;
  /** After every accepted commit: refresh what the commit changed elsewhere. */
  after(answer: A): Promise<void> | void;
  /** A commit the native side refused. */
  failed(error: unknown): void;
}

/** What a change asks for: the revision to commit, or nothing (the change was refused on the page). */
export type Build<R> = (current: R) => R | null;

const appended = <R>(stack: R[], revision: R): R[] => [...stack, revision].slice(-STACK_LIMIT);

export class RevisionCommits<R, A> {
  constructor(
    private readonly queue: CommitQueue,
    private readonly side: RevisionSide<R, A>,
  ) {}

  /**
   * Builds the change from the revision in place when its turn comes and commits it. Answers
   * whether a revision was stored; `onStored` runs as soon as it is, before the refreshes.
   */
  change(build: Build<R>, onStored?: () => void): Promise<boolean> {
    return this.queue.run(async () => {
      const next = build(this.side.current());
      if (next === null) return false;
      return this.commit(next, 'push', onStored);
    });
  }

  undo(): Promise<boolean> {
    return this.queue.run(() => this.move('undo'));
  }

  redo(): Promise<boolean> {
    return this.queue.run(() => this.move('redo'));
  }

  private async move(direction: 'undo' | 'redo'): Promise<boolean> {
    const stack = direction === 'undo' ? this.side.undoStack : this.side.redoStack;
    const entries = get(stack);
    if (entries.length === 0) return false;
    return this.commit(entries[entries.length - 1], direction);
  }

  private async commit(revision: R, direction: Direction, onStored?: () => void): Promise<boolean> {
    const previous = this.side.current();
    let answer: A;
    try {
      answer = await this.side.send(revision);
    } catch (error) {
      // Refused: the stacks keep the step, so that nothing is lost and it can be tried again.
      this.side.failed(error);
      return false;
    }
    this.side.stored(revision);
    onStored?.();
    const { undoStack, redoStack } = this.side;
    if (direction === 'push') {
      undoStack.update((stack) => appended(stack, previous));
      redoStack.set([]);
    } else if (direction === 'undo') {
      undoStack.update((stack) => stack.slice(0, -1));
      redoStack.update((stack) => appended(stack, previous));
    } else {
      redoStack.update((stack) => stack.slice(0, -1));
      undoStack.update((stack) => appended(stack, previous));
    }
    await this.side.after(answer);
    return true;
  }
}

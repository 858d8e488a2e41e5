// Stores that go back to their start value together. A store made here joins its group when it
// is created, so resetting a group never needs a list of its members kept by hand.

import { writable, type Writable } from 'svelte/store';

export interface ResetGroup {
  /** A writable store whose start value comes from `start` (called again at every reset). */
  store<T>(start: () => T): Writable<T>;
  reset(): void;
}

export function resetGroup(): ResetGroup {
  const members: (() => void)[] = [];
  return {
    store<T>(start: () => T) {
      const store = writable<T>(start());
      members.push(() => store.set(start()));
      return store;
    },
    reset() {
      for (const reset of members) reset();
    },
  };
}

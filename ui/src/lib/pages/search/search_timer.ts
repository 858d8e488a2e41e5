// The pause between typing and searching: every change of the query or the type filter starts
// the wait again, so a word typed quickly costs one search, not one per letter.

import { SEARCH_DELAY_MS } from './rules';

export interface SearchInputs {
  query: string;
  typeFilter: string;
}

export interface SearchTimer {
  /**
   * Tells the timer the inputs as they are now; answers whether they differ from the last ones
   * it was told, in which case the wait starts again.
   */
  change(inputs: SearchInputs): boolean;
  /** Stops a wait without searching (the page closes). */
  cancel(): void;
}

/** `fire` runs once the inputs have been left alone for `delay` ms; `start` are the inputs already searched. */
export function createSearchTimer(
  start: SearchInputs,
  fire: () => void,
  delay = SEARCH_DELAY_MS,
): SearchTimer {
  let last = { ...start };
  let timer: ReturnType<typeof setTimeout> | null = null;
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  return {
    change(inputs) {
      if (inputs.query === last.query && inputs.typeFilter === last.typeFilter) return false;
      last = { ...inputs };
      cancel();
      timer = setTimeout(() => {
        timer = null;
        fire();
      }, delay);
      return true;
    },
    cancel,
  };
}

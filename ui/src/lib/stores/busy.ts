// The busy flag shared by the pages: set while at least one long operation runs. Operations
// overlap (a page's load while the shell saves), so the flag counts them and clears only when
// the last one has ended, whichever ends first.

import { isLoading } from './app';

let running = 0;

/** Runs `work` with `isLoading` set for its length; its answer or failure is passed on. */
export async function whileLoading<T>(work: () => Promise<T>): Promise<T> {
  running += 1;
  isLoading.set(true);
  try {
    return await work();
  } finally {
    running -= 1;
    if (running === 0) isLoading.set(false);
  }
}

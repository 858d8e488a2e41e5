// The busy flag shared by the pages: set while at least one long operation runs. Operations
// overlap (a page's load while the shell saves), so the flag counts them and clears only when
// the last one has ended, whichever ends first.

import { get, type Writable } from 'svelte/store';
import { isLoading } from './app';
import { errorToast } from './notifications';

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

/**
 * Runs `work` under `running`, a page's flag for one kind of operation, with the busy flag set;
 * a failure is shown as an error toast. A call while `running` is set does nothing, so a
 * button and its menu item cannot start the operation twice.
 */
export async function runOnce(running: Writable<boolean>, work: () => Promise<void>): Promise<void> {
  if (get(running)) return;
  running.set(true);
  try {
    await whileLoading(work);
  } catch (error) {
    errorToast(error);
  } finally {
    running.set(false);
  }
}

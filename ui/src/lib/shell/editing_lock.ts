// While an update downloads the main window takes no edits, so nothing edited during the
// download is lost at the restart: the layout makes the page inert behind an overlay, the menu
// refuses what would change the project, the guard below stops the keys, pastes, cuts and drops
// that reach the window before any page sees them, and what comes from outside the page waits.

import type { Readable } from 'svelte/store';

const STOPPED = ['keydown', 'keypress', 'paste', 'cut', 'drop'] as const;

/** Stops those events on `target` while `blocked` holds true; answers the function that ends it. */
export function guardEditing(blocked: Readable<boolean>, target: EventTarget = window): () => void {
  let on = false;
  const unsubscribe = blocked.subscribe((value) => (on = value));
  const stop = (event: Event) => {
    if (!on) return;
    event.stopImmediatePropagation();
    event.preventDefault();
  };
  for (const type of STOPPED) target.addEventListener(type, stop, true);
  return () => {
    unsubscribe();
    for (const type of STOPPED) target.removeEventListener(type, stop, true);
  };
}

/**
 * Runs `run` at once, or, while `blocked` holds true, once it turns false: requests made while
 * waiting make one run. For what arrives from outside the page during a download (the files of
 * a second launch), so that it opens after the download instead of during it.
 */
export function deferWhile(blocked: Readable<boolean>, run: () => void): { request(): void; stop(): void } {
  let on = false;
  let waiting = false;
  const unsubscribe = blocked.subscribe((value) => {
    on = value;
    if (!on && waiting) {
      waiting = false;
      run();
    }
  });
  return {
    request() {
      if (on) waiting = true;
      else run();
    },
    stop: unsubscribe,
  };
}

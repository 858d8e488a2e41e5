// The page's side of files dropped from the desktop: the host's drops reach a page only while
// the window takes edits, and a file dragged over the page in a plain browser never makes the
// browser open it in place of the page.

import { get, type Readable } from 'svelte/store';
import { subscribeFileDrops, type FileDropEvent } from '../api/file_drop';
import type { Unlisten } from '../api/host';
import { updateDownloading } from '../services/update';

/**
 * The window's file drops for a page. While `blocked` holds true (an update downloads) a drop
 * is refused like any other edit; "leave" still arrives, so a highlight never stays behind.
 */
export function subscribeDrops(
  handler: (drop: FileDropEvent) => void,
  blocked: Readable<boolean> = updateDownloading,
): Promise<Unlisten> {
  return subscribeFileDrops((drop) => {
    if (drop.phase !== 'leave' && get(blocked)) return;
    handler(drop);
  });
}

function carriesFiles(event: Event): boolean {
  const types = (event as DragEvent).dataTransfer?.types;
  return types !== undefined && Array.from(types).includes('Files');
}

/** Keeps the browser from opening a file dragged over or dropped on `target`. */
export function keepFilesFromNavigating(target: EventTarget = window): Unlisten {
  const refuse = (event: Event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    const transfer = (event as DragEvent).dataTransfer;
    if (transfer && event.type !== 'drop') transfer.dropEffect = 'none';
  };
  const types = ['dragenter', 'dragover', 'drop'] as const;
  for (const type of types) target.addEventListener(type, refuse);
  return () => {
    for (const type of types) target.removeEventListener(type, refuse);
  };
}

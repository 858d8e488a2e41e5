// The launch files as the first page shows them: what the command answers, what the
// "open-files" event brings, what a second request answers, and the last failure text.

import { writable, type Readable } from 'svelte/store';
import { takeOpenFiles } from '../api/commands';
import { listen, type Unlisten } from '../api/host';
import { failureMessage } from './notifications';

export interface LaunchFiles {
  taken: string[] | null;
  fromEvent: string[] | null;
  takenAgain: string[] | null;
  error: string | null;
}

export interface LaunchFilesStore extends Readable<LaunchFiles> {
  /** Starts listening for the "open-files" event; returns the function that stops it. */
  listen(): Unlisten;
  /** Takes the launch files once, as the page does when it starts. */
  take(): Promise<void>;
  /** Asks again; the native side hands the files out only once. */
  takeAgain(): Promise<void>;
}

export function createLaunchFiles(): LaunchFilesStore {
  const { subscribe, update } = writable<LaunchFiles>({
    taken: null,
    fromEvent: null,
    takenAgain: null,
    error: null,
  });
  const fail = (e: unknown) => update((s) => ({ ...s, error: failureMessage(e) }));
  return {
    subscribe,
    listen: () => listen<string[]>('open-files', (paths) => update((s) => ({ ...s, fromEvent: paths }))),
    take: () => takeOpenFiles().then((paths) => update((s) => ({ ...s, taken: paths })), fail),
    async takeAgain() {
      try {
        const paths = await takeOpenFiles();
        update((s) => ({ ...s, takenAgain: paths }));
      } catch (e) {
        fail(e);
      }
    },
  };
}

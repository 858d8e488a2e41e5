// What the shell and the pages share about the window itself rather than the native data.

import { writable } from 'svelte/store';

/** "welcome" or the id of a workflow step. */
export type TabId =
  'welcome' | 'load' | 'attribute-review' | 'value-mapping' | 'import-favorites' | 'search' | 'export';

/** A menu command for the page of its step; that page carries it out and sets this back to null. */
export interface PageCommand {
  id: string;
}

export const currentTab = writable<TabId>('welcome');
/** A long operation (open, save, load, process) is running. */
export const isLoading = writable(false);
export const pageCommand = writable<PageCommand | null>(null);
export const helpOpen = writable(false);
/** Raised after every move of the change history: the page shown rebuilds and reads its data anew. */
export const dataVersion = writable(0);

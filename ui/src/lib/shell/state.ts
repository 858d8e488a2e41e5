// The workflow shell's own state: it lives as long as the main window's page.

import { writable } from 'svelte/store';
import type { TabId } from '../stores/app';

export const sidebarVisible = writable(true);
/** Every step shown at least once since the last new or opened project. */
export const visitedSteps = writable<ReadonlySet<TabId>>(new Set());

export function markVisited(ids: Iterable<TabId>): void {
  visitedSteps.update((set) => {
    const next = new Set(set);
    for (const id of ids) if (id !== 'welcome') next.add(id);
    return next.size === set.size ? set : next;
  });
}

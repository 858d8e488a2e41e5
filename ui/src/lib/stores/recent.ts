// The recent projects as the native side lists them, and the request of a page to open one.
// Every change is followed by a rebuild of the native menu so that Open Recent shows the same
// list; failures leave the store and the menu as they were.

import { writable } from 'svelte/store';
import {
  clearRecentProjects,
  getRecentProjects,
  rebuildMenu,
  removeRecentProject as removeRecent,
} from '../api/commands';

export const recentProjects = writable<string[]>([]);
/** A project path a page has asked to open; the workflow shell opens it and sets this back to null. */
export const openRecentRequest = writable<string | null>(null);

async function settle(answer: Promise<string[]>): Promise<void> {
  try {
    recentProjects.set(await answer);
  } catch {
    return;
  }
  try {
    await rebuildMenu(null);
  } catch {
    // The menu keeps its old list until the next rebuild.
  }
}

export function refreshRecentProjects(): Promise<void> {
  return settle(getRecentProjects());
}

export function removeRecentProject(path: string): Promise<void> {
  return settle(removeRecent(path));
}

/** Empties the list on the native side, then shows it as it now is. */
export async function clearRecent(): Promise<void> {
  try {
    await clearRecentProjects();
  } catch {
    // The refresh shows whatever the list still holds.
  }
  await refreshRecentProjects();
}

// What the search page does with the native side: search a page of hits, change the selection,
// replace values and load or save the replacements. The page's inputs live in the shared stores
// so that they outlive a change of step; these functions read and write them.

import { get, writable } from 'svelte/store';
import {
  getGranularReplacementsCount,
  loadGranularReplacements,
  openJsonFile,
  replaceValues,
  saveGranularReplacements,
  saveJsonFile,
  searchAndReplace,
  searchPropertiesPaginated,
} from '../../api/commands';
import { translate } from '../../i18n';
import {
  dataVersion,
  errorToast,
  notifications,
  resetSearchHits,
  runOnce,
  saveCheckpoint,
  searchHasMixedTypes,
  searchPage,
  searchPageInput,
  searchQuery,
  searchReplaceValue,
  searchResults,
  searchSelectedIndices,
  searchSelectedResultsType,
  searchTotalResults,
  searchTypeFilter,
} from '../../stores';
import { sameMembers } from '../../sets';
import { PAGE_SIZE, isPage, pageFieldText, pageFromField, selectionFacts } from './rules';

/** The page always searches meanings for the text anywhere in them, in any case. */
const MODE = 'contains';
const CASE_SENSITIVE = false;

const REPLACEMENTS_FILE_NAME = 'substituicoes.json';

/** A search is running. */
export const searching = writable(false);
/** A replace, load or save of values is running; another cannot start until it ends. */
export const replacing = writable(false);

const filterArgument = () => get(searchTypeFilter) || null;
const isBlank = (text: string) => text.trim() === '';

// Only the answer of the latest search reaches the stores: with a slow search still running,
// a newer one started after more typing must not be overwritten by the older answer.
let generation = 0;
// The state the rows shown were searched in: after an undo or redo they may show values that
// are no longer there.
let searchedVersion: number | null = null;

/**
 * Whether the page, when it opens, must search: a query with no rows shown, or rows of a state
 * that a move of the change history has replaced since.
 */
export function needsSearchOnOpen(): boolean {
  if (isBlank(get(searchQuery))) return false;
  return get(searchResults).length === 0 || searchedVersion !== get(dataVersion);
}

/** Searches the given page (from 0) of the current query and filter. */
export async function runSearch(page: number = get(searchPage)): Promise<void> {
  const query = get(searchQuery);
  const mine = ++generation;
  if (isBlank(query)) {
    searchResults.set([]);
    searchTotalResults.set(0);
    searching.set(false);
    return;
  }
  searching.set(true);
  const version = get(dataVersion);
  try {
    const [rows, total] = await searchPropertiesPaginated(
      query,
      MODE,
      CASE_SENSITIVE,
      filterArgument(),
      page * PAGE_SIZE,
      PAGE_SIZE,
    );
    if (mine !== generation) return;
    searchPage.set(page);
    searchedVersion = version;
    searchResults.set(rows);
    searchTotalResults.set(total);
    setSelection(new Set());
    searchPageInput.set(pageFieldText(page));
  } catch (error) {
    if (mine === generation) errorToast(error);
  } finally {
    if (mine === generation) searching.set(false);
  }
}

/** Goes to a page (from 0) that exists; others are ignored. */
export function goToPage(page: number): Promise<void> {
  if (!isPage(page, get(searchTotalResults))) return Promise.resolve();
  return runSearch(page);
}

/**
 * The page field on leaving it or on Enter: goes to its page, or puts the field back to the
 * current page; answers whether the text named a page.
 */
export async function commitPageField(text: string): Promise<boolean> {
  const page = pageFromField(text, get(searchTotalResults));
  if (page === null) {
    searchPageInput.set(pageFieldText(get(searchPage)));
    return false;
  }
  await runSearch(page);
  return true;
}

/**
 * A new selection, with the facts the replace bar reads; a value typed for another type goes
 * when the selection changed. An empty selection that stays empty keeps it: the value typed
 * for "replace all" outlives a search.
 */
export function setSelection(selected: Set<number>): void {
  const changed = !sameMembers(get(searchSelectedIndices), selected);
  searchSelectedIndices.set(selected);
  const facts = selectionFacts(get(searchResults), selected);
  searchSelectedResultsType.set(facts.type);
  searchHasMixedTypes.set(facts.mixed);
  if (changed && facts.type === null) searchReplaceValue.set('');
}

/**
 * After another project was opened: the rows, their total and the selection were the closed
 * project's (the selection held positions in its property list), so they go and the query is
 * searched again in the opened one; what the user typed or chose stays.
 */
export function searchOpenedProject(): Promise<void> {
  resetSearchHits();
  return runSearch(0);
}

// ---- Replacing -------------------------------------------------------------------------------

/** Runs a change of the values with the loading flag, one at a time. */
function whileReplacing(body: () => Promise<void>): Promise<void> {
  return runOnce(replacing, body);
}

/** A replace: an undo point, the command, its count shown, the rows searched again and the panel refreshed. */
function replaceWith(refreshPanel: () => unknown, command: () => Promise<number>): Promise<void> {
  return whileReplacing(async () => {
    await saveCheckpoint('history.replaceValues');
    const count = await command();
    notifications.success(translate('search.replacedCount', { count }));
    await runSearch();
    refreshPanel();
  });
}

export function replaceSelected(refreshPanel: () => unknown): Promise<void> {
  const indices = [...get(searchSelectedIndices)];
  const value = get(searchReplaceValue);
  if (indices.length === 0 || value === '') return Promise.resolve();
  return replaceWith(refreshPanel, () => replaceValues(indices, value));
}

export function replaceAll(refreshPanel: () => unknown): Promise<void> {
  const query = get(searchQuery);
  const value = get(searchReplaceValue);
  if (isBlank(query) || value === '') return Promise.resolve();
  return replaceWith(refreshPanel, () =>
    searchAndReplace(query, MODE, CASE_SENSITIVE, filterArgument(), value),
  );
}

/** What a dialog or a question before a change answers; null when it failed (and was shown). */
async function ask<T>(question: () => Promise<T>): Promise<T | null> {
  try {
    return await question();
  } catch (error) {
    errorToast(error);
    return null;
  }
}

export async function loadReplacements(refreshPanel: () => unknown): Promise<void> {
  if (get(replacing)) return;
  const path = await ask(() => openJsonFile());
  if (path === null) return;
  await whileReplacing(async () => {
    await saveCheckpoint('history.loadReplacements');
    const count = await loadGranularReplacements(path, 'merge');
    notifications.success(translate('search.loadedCount', { count }));
    if (!isBlank(get(searchQuery))) await runSearch();
    refreshPanel();
  });
}

export async function saveReplacements(): Promise<void> {
  if (get(replacing)) return;
  const count = await ask(() => getGranularReplacementsCount());
  if (count === null) return;
  if (count === 0) {
    notifications.warning(translate('search.noReplacementsToSave'));
    return;
  }
  const path = await ask(() => saveJsonFile(REPLACEMENTS_FILE_NAME));
  if (path === null) return;
  await whileReplacing(async () => {
    await saveGranularReplacements(path);
    notifications.success(translate('search.savedCount', { count }));
  });
}

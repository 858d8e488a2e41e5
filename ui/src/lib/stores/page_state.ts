// State owned by the pages of the workflow steps that must outlive the pages: the search,
// value-mapping and favourites pages keep their inputs across page changes, and the review
// page keeps its own undo and redo stacks of revisions. They live here so that a new project
// (resetStores) and a move of the change history (resetPenHistory) reach them while their page
// is not shown.

import type { Writable } from 'svelte/store';
import type {
  AttributeRevision,
  FavoriteFile,
  FavoritePreview,
  PenRevision,
  SearchResult,
} from '../api/records';
import { resetGroup } from './resettable';

const pageState = resetGroup();

export const searchQuery = pageState.store(() => '');
export const searchTypeFilter = pageState.store(() => '');
// What a search found and what of it is chosen: positions in one project's property list, so
// they go when another project opens (the query, the filter and the typed value stay).
const searchHits = resetGroup();
export const searchResults = searchHits.store<SearchResult[]>(() => []);
export const searchTotalResults = searchHits.store(() => 0);
export const searchPage = searchHits.store(() => 0);
export const searchPageInput = searchHits.store(() => '1');
export const searchSelectedIndices = searchHits.store<Set<number>>(() => new Set());
export const searchSelectedResultsType = searchHits.store<string | null>(() => null);
export const searchHasMixedTypes = searchHits.store(() => false);
export const searchReplaceValue = pageState.store(() => '');

export const valueMappingSelectedType = pageState.store(() => '');
export const valueMappingSearchTerm = pageState.store(() => '');

/**
 * One favourite of the scanned folder with what applying it would change. `selected` and
 * `hasConflict` stay false: the selection and the conflicts are kept apart and derived.
 */
export interface FavoriteEntry {
  info: FavoriteFile;
  /** Null while its preview runs or when the preview failed. */
  matchResult: FavoritePreview | null;
  isLoading: boolean;
  selected: false;
  hasConflict: false;
}

/** The scan's entries in the scan's order. */
export const favoritesWithMatches = pageState.store<FavoriteEntry[]>(() => []);
/** The selected favourites by path, in the order they were selected. */
export const selectedFavoritesStore = pageState.store<Set<string>>(() => new Set());
/** The entry shown in the preview panel. */
export const selectedFavoritePreview = pageState.store<FavoriteEntry | null>(() => null);

/** Every page-state store back to its start value. */
export function resetPageState(): void {
  pageState.reset();
  searchHits.reset();
}

/** The search's hits and selection back to none; what the user typed or chose stays. */
export function resetSearchHits(): void {
  searchHits.reset();
}

// The review page's own history: revisions it can commit again, pens and attributes apart.
const penHistory = resetGroup();

export const penUndo: Writable<PenRevision[]> = penHistory.store<PenRevision[]>(() => []);
export const penRedo: Writable<PenRevision[]> = penHistory.store<PenRevision[]>(() => []);
export const attrUndo: Writable<AttributeRevision[]> = penHistory.store<AttributeRevision[]>(() => []);
export const attrRedo: Writable<AttributeRevision[]> = penHistory.store<AttributeRevision[]>(() => []);

/** Empties the review page's four stacks: after a move of the change history they name states that are gone. */
export function resetPenHistory(): void {
  penHistory.reset();
}

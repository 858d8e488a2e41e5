// What the favourites page's buttons do: choose and scan a folder with every preview asked at
// once, and apply the selected favourites that do not conflict. The entries and the selection
// live in the page-state stores so that they outlive the page; the page only draws them.

import { get, writable } from 'svelte/store';
import {
  applyMultipleFavorites,
  getImportPaths,
  openFavoritesFolder,
  previewFavoriteImport,
  scanFavoritesFolder,
} from '../../api/commands';
import type { FavoritePreview } from '../../api/records';
import { translate } from '../../i18n';
import { isLoading } from '../../stores/app';
import { favoritesFolderPath, propertiesCount } from '../../stores/data';
import { saveCheckpoint } from '../../stores/history';
import { notifications } from '../../stores/notifications';
import {
  favoritesWithMatches,
  selectedFavoritePreview,
  selectedFavoritesStore,
  type FavoriteEntry,
} from '../../stores/page_state';
import { frameBatch, type Schedule } from './frames';
import { conflictingPaths, pathsToApply, selectAllPaths, toggled } from './rules';
import { showFailure } from './substitutions';

/** A scan is running: the select-folder button spins and the previews are being asked. */
export const scanning = writable(false);
export const applying = writable(false);

/** The page's measures, read by the benchmark of a large favourites folder. */
export const SCAN_MEASURE = 'delva:favoritesScan';
export const TOGGLE_MEASURE = 'delva:favoriteToggle';

function measure(name: string, start: number): void {
  try {
    performance.measure(name, { start });
  } catch {
    // A web view without measures: nothing to record.
  }
}

interface Answer {
  path: string;
  preview: FavoritePreview | null;
}

// Only the latest scan may fill the entries: answers of a folder chosen before are dropped.
let scanId = 0;

/** Stores the answers that arrived since the last frame, in one change of the entries. */
function storeAnswers(answers: Answer[], positions: Map<string, number>): void {
  favoritesWithMatches.update((entries) => {
    const next = entries.slice();
    for (const { path, preview } of answers) {
      const at = positions.get(path);
      if (at === undefined) continue;
      next[at] = { ...next[at], matchResult: preview, isLoading: false };
    }
    return next;
  });
}

/** Lists the folder's favourites, then asks every preview at once and stores each as it arrives. */
export async function scanFolder(folder: string, schedule?: Schedule): Promise<void> {
  const id = ++scanId;
  const started = performance.now();
  scanning.set(true);
  isLoading.set(true);
  try {
    const files = await scanFavoritesFolder(folder);
    if (id !== scanId) return;
    const positions = new Map(files.map((file, at) => [file.path, at]));
    favoritesWithMatches.set(
      files.map((info): FavoriteEntry => ({ info, matchResult: null, isLoading: true, selected: false, hasConflict: false })),
    );
    const batch = frameBatch<Answer>((answers) => {
      if (id === scanId) storeAnswers(answers, positions);
    }, schedule);
    await Promise.all(
      files.map((file) =>
        previewFavoriteImport(file.path).then(
          (preview) => batch.push({ path: file.path, preview }),
          (error) => {
            console.warn(`Erro ao pré-visualizar o favorito ${file.path}:`, error);
            batch.push({ path: file.path, preview: null });
          },
        ),
      ),
    );
    if (id !== scanId) return;
    batch.flush();
    notifications.success(translate('importFavorites.favoritesFound', { count: files.length }));
    measure(SCAN_MEASURE, started);
  } catch (error) {
    if (id === scanId) showFailure(error);
  } finally {
    if (id === scanId) {
      scanning.set(false);
      isLoading.set(false);
    }
  }
}

/** The select-folder button: the dialog starts where the user last was. */
export async function chooseFolder(): Promise<void> {
  if (get(propertiesCount) === 0) {
    notifications.warning(translate('importFavorites.noPropertiesLoaded'));
    return;
  }
  try {
    const paths = await getImportPaths();
    const folder = await openFavoritesFolder(get(favoritesFolderPath) ?? paths.favoritesFolder);
    if (!folder) return;
    favoritesFolderPath.set(folder);
    favoritesWithMatches.set([]);
    selectedFavoritesStore.set(new Set());
    selectedFavoritePreview.set(null);
    await scanFolder(folder);
  } catch (error) {
    showFailure(error);
  }
}

/**
 * Applies the selected favourites that do not conflict, in the order they were selected. The
 * previews stay as they were: they showed what the user chose from, and asking them again
 * would only show the values just applied as unchanged.
 */
export async function applySelected(afterApply: () => Promise<void>): Promise<void> {
  const selected = get(selectedFavoritesStore);
  const paths = pathsToApply(selected, conflictingPaths(get(favoritesWithMatches), selected));
  if (paths.length === 0 || get(applying)) return;
  applying.set(true);
  isLoading.set(true);
  try {
    await saveCheckpoint('history.applyFavorites');
    const results = await applyMultipleFavorites(paths);
    const count = results.reduce((sum, result) => sum + result.changes_count, 0);
    notifications.success(translate('importFavorites.propertiesChanged', { count }));
    const discarded = selected.size - paths.length;
    if (discarded > 0) notifications.warning(translate('importFavorites.conflictsDetected', { count: discarded }));
    selectedFavoritesStore.set(new Set());
    await afterApply();
  } catch (error) {
    showFailure(error);
  } finally {
    applying.set(false);
    isLoading.set(false);
  }
}

export function selectAll(): void {
  selectedFavoritesStore.set(new Set(selectAllPaths(get(favoritesWithMatches))));
}

export function deselectAll(): void {
  selectedFavoritesStore.set(new Set());
}

/** A click on an entry's checkbox; the measure ends once the page has drawn the new counts. */
export async function toggleFavorite(path: string, drawn: () => Promise<void>): Promise<void> {
  const started = performance.now();
  selectedFavoritesStore.update((selected) => toggled(selected, path));
  await drawn();
  measure(TOGGLE_MEASURE, started);
}

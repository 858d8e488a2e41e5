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
import { runOnce, whileLoading } from '../../stores/busy';
import { favoritesFolderPath, propertiesCount } from '../../stores/data';
import { saveCheckpoint } from '../../stores/history';
import { errorToast, notifications } from '../../stores/notifications';
import { measureAfterPaint } from '../../perf';
import {
  favoritesWithMatches,
  selectedFavoritePreview,
  selectedFavoritesStore,
  type FavoriteEntry,
} from '../../stores/page_state';
import { frameBatch, type Schedule } from './frames';
import { forEachAtMost } from './pool';
import { toggled } from '../../sets';
import { conflictingPaths, pathsToApply, selectAllPaths } from './rules';

/** A scan is running: the select-folder button spins and the previews are being asked. */
export const scanning = writable(false);
export const applying = writable(false);

/** The page's measures, read by the benchmark rows of a large favourites folder. */
const SCAN_MEASURE = 'delva:favorites-scan';
const TOGGLE_MEASURE = 'delva:favorites-toggle';

interface Answer {
  path: string;
  preview: FavoritePreview | null;
}

// Enough to keep the connections the browser opens to the native side busy, and far below the
// browser's own limit of pending requests.
const PREVIEWS_IN_FLIGHT = 64;

// Only the latest scan may fill the entries: answers of a folder chosen before are dropped.
let scanId = 0;

/** Stores the answers that arrived since the last frame, in one change of the entries. */
function storeAnswers(answers: Answer[], positions: Map<string, number>): void {
  favoritesWithMatches.update((entries) => {
    const next = entries.slice();
    for (const { path, preview } of answers) {
      // The entries may have been emptied meanwhile (a new project): an answer then has no row.
      const at = positions.get(path);
      if (at === undefined || next[at]?.info.path !== path) continue;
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
  try {
    await whileLoading(async () => {
      const files = await scanFavoritesFolder(folder);
      if (id !== scanId) return;
      favoritesFolderPath.set(folder);
      selectedFavoritesStore.set(new Set());
      selectedFavoritePreview.set(null);
      const positions = new Map(files.map((file, at) => [file.path, at]));
      favoritesWithMatches.set(
        files.map((info): FavoriteEntry => ({
          info,
          matchResult: null,
          isLoading: true,
          selected: false,
          hasConflict: false,
        })),
      );
      const batch = frameBatch<Answer>((answers) => {
        if (id === scanId) storeAnswers(answers, positions);
      }, schedule);
      await forEachAtMost(files, PREVIEWS_IN_FLIGHT, (file) =>
        previewFavoriteImport(file.path).then(
          (preview) => batch.push({ path: file.path, preview }),
          (error) => {
            console.warn(`Erro ao pré-visualizar o favorito ${file.path}:`, error);
            batch.push({ path: file.path, preview: null });
          },
        ),
      );
      if (id !== scanId) return;
      batch.flush();
      notifications.success(translate('importFavorites.favoritesFound', { count: files.length }));
      void measureAfterPaint(SCAN_MEASURE, started);
    });
  } catch (error) {
    if (id === scanId) errorToast(error);
  } finally {
    if (id === scanId) scanning.set(false);
  }
}

/** The select-folder button: the dialog starts where the user last was. */
export async function chooseFolder(): Promise<void> {
  if (get(propertiesCount) === 0) {
    notifications.warning(translate('importFavorites.noPropertiesLoaded'));
    return;
  }
  try {
    const start = get(favoritesFolderPath) ?? (await getImportPaths()).favoritesFolder;
    const folder = await openFavoritesFolder(start);
    if (!folder) return;
    await scanFolder(folder);
  } catch (error) {
    errorToast(error);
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
  if (paths.length === 0) return;
  await runOnce(applying, async () => {
    await saveCheckpoint('history.applyFavorites');
    const results = await applyMultipleFavorites(paths);
    const count = results.reduce((sum, result) => sum + result.changes_count, 0);
    notifications.success(translate('importFavorites.propertiesChanged', { count }));
    const discarded = selected.size - paths.length;
    if (discarded > 0)
      notifications.warning(translate('importFavorites.conflictsDetected', { count: discarded }));
    selectedFavoritesStore.set(new Set());
    await afterApply();
  });
}

export function selectAll(): void {
  selectedFavoritesStore.set(new Set(selectAllPaths(get(favoritesWithMatches))));
}

export function deselectAll(): void {
  selectedFavoritesStore.set(new Set());
}

/** A click on an entry's checkbox; the measure ends once the page has drawn the new counts. */
export function toggleFavorite(path: string): void {
  const started = performance.now();
  selectedFavoritesStore.update((selected) => toggled(selected, path));
  void measureAfterPaint(TOGGLE_MEASURE, started);
}

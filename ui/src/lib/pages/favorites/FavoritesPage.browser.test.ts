import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { FavoriteFile, FavoritePreview } from '$lib/api/records';
import { translate } from '$lib/i18n';
import { favoritesFolderPath, propertiesCount, resetStores } from '$lib/stores';
import { notifications } from '$lib/stores/notifications';
import { installFakeNative, type FakeNative } from '$lib/testing/fake_native';
import FavoritesPage from './FavoritesPage.svelte';

const FOLDER = '/favoritos';

function file(name: string, object: string): FavoriteFile {
  return {
    name,
    file_name: `${object}.gsm`,
    object_name: object,
    param_count: 2,
    path: `${FOLDER}/AddPars/${name}.xml`,
  };
}

// Each favourite changes its object's A; "Porta 2" also B.
function previewOf(favorite: FavoriteFile): FavoritePreview {
  const names = favorite.name === 'Porta 2' ? ['A', 'B'] : ['A'];
  return {
    favorite_name: favorite.name,
    object_name: favorite.object_name,
    matches: names.map((name) => ({
      parameter_name: name,
      parameter_type: 'Length',
      current_value: 1,
      new_value: 2.5,
      json_meaning: `${favorite.object_name}/${name}`,
      status: 'matched',
    })),
    unmatched: [],
  };
}

const FILES = [file('Porta 1', 'Door'), file('Porta 2', 'Door'), file('Janela', 'Window')];

function nativeForFolder(): FakeNative {
  const native = installFakeNative();
  native.handle('get_import_paths', () => ({
    originalAttributes: null,
    newAttributes: null,
    properties: null,
    favoritesFolder: '/antiga',
  }));
  native.handle('host:dialog_open', () => FOLDER);
  native.handle('scan_favorites_folder_cmd', () => FILES);
  native.handle('get_granular_summary', () => ({
    favoritesCount: 0,
    manualCount: 0,
    totalEntries: 0,
    groups: [],
  }));
  return native;
}

const stat = (id: string) => screen.getByTestId(id).textContent;
const toastTexts = () => get(notifications).map((toast) => toast.message);

beforeEach(() => {
  resetStores();
  notifications.clear();
  propertiesCount.set(10);
});
afterEach(() => notifications.clear());

describe('the favourites page', () => {
  test('shows each preview as it arrives and the analysing bar until the last one', async () => {
    const user = userEvent.setup();
    const native = nativeForFolder();
    const answers = new Map<string, () => void>();
    native.handle('preview_favorite_import', ({ favoritePath }) => {
      const favorite = FILES.find((f) => f.path === favoritePath)!;
      return new Promise((done) => answers.set(favorite.name, () => done(previewOf(favorite))));
    });
    render(FavoritesPage);
    await user.click(screen.getByTestId('favorites-select-folder'));

    const analysing = await screen.findByTestId('favorites-analysing');
    expect(analysing.textContent).toContain(translate('importFavorites.analysing', { done: 0, total: 3 }));
    expect(screen.getByTestId<HTMLButtonElement>('favorites-select-all').disabled).toBe(true);
    // Every preview was asked before any answered.
    await vi.waitFor(() => expect(answers.size).toBe(3));

    answers.get('Janela')!();
    await vi.waitFor(() =>
      expect(screen.getByTestId('favorites-analysing').textContent).toContain(
        translate('importFavorites.analysing', { done: 1, total: 3 }),
      ),
    );
    expect(stat('stat-with-changes')).toBe('1');
    expect(toastTexts()).toEqual([]);

    answers.get('Porta 1')!();
    answers.get('Porta 2')!();
    await vi.waitFor(() => expect(screen.queryByTestId('favorites-analysing')).toBeNull());
    expect(stat('stat-total')).toBe('3');
    expect(stat('stat-with-changes')).toBe('3');
    expect(toastTexts()).toEqual([translate('importFavorites.favoritesFound', { count: 3 })]);
    expect(screen.getByTestId<HTMLButtonElement>('favorites-select-all').disabled).toBe(false);
    // The dialog opened where the last scanned folder was.
    expect(native.argsOf('host:dialog_open')[0]).toMatchObject({ directory: true, defaultPath: '/antiga' });
    expect(get(favoritesFolderPath)).toBe(FOLDER);
  });

  test('a held preview keeps its row loading and without a checkbox', async () => {
    const user = userEvent.setup();
    const native = nativeForFolder();
    native.handle('preview_favorite_import', ({ favoritePath }) =>
      previewOf(FILES.find((f) => f.path === favoritePath)!),
    );
    const release = native.hold('preview_favorite_import');
    render(FavoritesPage);
    await user.click(screen.getByTestId('favorites-select-folder'));
    const rows = await screen.findAllByTestId('favorite-row');
    expect(rows).toHaveLength(3);
    for (const row of rows) expect(within(row).queryByTestId('favorite-checkbox')).toBeNull();
    expect(screen.getByTestId('favorites-analysing').textContent).toContain(
      translate('importFavorites.analysing', { done: 0, total: 3 }),
    );
    release();
    await vi.waitFor(() => expect(screen.getAllByTestId('favorite-checkbox')).toHaveLength(3));
  });

  test('applies the selection without the conflicting favourite and keeps the previews', async () => {
    const user = userEvent.setup();
    const native = nativeForFolder();
    native.handle('preview_favorite_import', ({ favoritePath }) =>
      previewOf(FILES.find((f) => f.path === favoritePath)!),
    );
    native.handle('apply_multiple_favorites', ({ favoritePaths }) =>
      (favoritePaths as string[]).map((path) => ({ favorite_name: path, changes_count: 1 })),
    );
    render(FavoritesPage);
    await user.click(screen.getByTestId('favorites-select-folder'));
    await vi.waitFor(() => expect(screen.getAllByTestId('favorite-checkbox')).toHaveLength(3));

    // Select all leaves out the second door, which shares A with the first; choosing it conflicts.
    await user.click(screen.getByTestId('favorites-select-all'));
    expect(stat('stat-selected')).toBe('2');
    const second = screen.getAllByTestId('favorite-row')[1];
    await user.click(within(second).getByRole('checkbox'));
    expect(stat('stat-selected')).toBe('3');
    expect(second.dataset.conflicting).toBe('true');
    expect(stat('stat-total-changes')).toBe('2');
    expect(screen.getByTestId('favorites-apply').textContent).toContain('(2)');

    const previewsAsked = native.argsOf('preview_favorite_import').length;
    await user.click(screen.getByTestId('favorites-apply'));
    await vi.waitFor(() => expect(stat('stat-selected')).toBe('0'));
    expect(native.argsOf('checkpoint')).toEqual([{ label: 'history.applyFavorites' }]);
    expect(native.argsOf('apply_multiple_favorites')).toEqual([
      { favoritePaths: [FILES[0].path, FILES[2].path] },
    ]);
    const order = native.calls.filter((name) =>
      ['checkpoint', 'apply_multiple_favorites', 'get_granular_summary'].includes(name),
    );
    expect(order.slice(-3)).toEqual(['checkpoint', 'apply_multiple_favorites', 'get_granular_summary']);
    expect(toastTexts().slice(-2)).toEqual([
      translate('importFavorites.propertiesChanged', { count: 2 }),
      translate('importFavorites.conflictsDetected', { count: 1 }),
    ]);
    expect(native.argsOf('preview_favorite_import')).toHaveLength(previewsAsked);
    expect(stat('stat-with-changes')).toBe('3');
  });

  test('without properties warns and asks for no folder', async () => {
    const user = userEvent.setup();
    const native = nativeForFolder();
    propertiesCount.set(0);
    render(FavoritesPage);
    await user.click(screen.getByTestId('favorites-select-folder'));
    expect(toastTexts()).toEqual([translate('importFavorites.noPropertiesLoaded')]);
    expect(native.calls).not.toContain('host:dialog_open');
    expect(screen.getByTestId('favorites-no-folder')).toBeTruthy();
  });
});

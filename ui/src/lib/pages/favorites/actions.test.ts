import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FavoriteFile } from '../../api/records';
import { translate } from '../../i18n';
import { isLoading } from '../../stores/app';
import { resetStores } from '../../stores/data';
import { notifications } from '../../stores/notifications';
import { favoritesWithMatches } from '../../stores/page_state';
import { installFakeNative, type FakeNative } from '../../testing/fake_native';
import { scanFolder, scanning } from './actions';

const file = (name: string): FavoriteFile => ({
  name,
  file_name: 'Door.gsm',
  object_name: 'Door',
  param_count: 1,
  path: `/f/AddPars/${name}.xml`,
});

function nativeWith(files: FavoriteFile[]): FakeNative {
  const native = installFakeNative();
  native.handle('scan_favorites_folder_cmd', () => files);
  native.handle('preview_favorite_import', ({ favoritePath }) => {
    if (String(favoritePath).includes('Broken')) throw 'Erro de parsing: fim inesperado';
    return { favorite_name: 'x', object_name: 'Door', matches: [], unmatched: [] };
  });
  return native;
}

// Every frame at once: the tests look at what is stored, not at when it is drawn.
const now = (run: () => void) => run();

beforeEach(() => {
  resetStores();
  notifications.clear();
});
afterEach(() => vi.restoreAllMocks());

describe('scanning a folder', () => {
  it('ends the loading of a failed preview with no preview and a console warning', async () => {
    nativeWith([file('Porta'), file('Broken')]);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await scanFolder('/f', now);
    const entries = get(favoritesWithMatches);
    expect(entries.map((e) => [e.info.name, e.isLoading, e.matchResult === null])).toEqual([
      ['Porta', false, false],
      ['Broken', false, true],
    ]);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(get(notifications).map((t) => t.message)).toEqual([
      translate('importFavorites.favoritesFound', { count: 2 }),
    ]);
    expect([get(scanning), get(isLoading)]).toEqual([false, false]);
  });

  it('a failing scan shows its text and ends the busy state', async () => {
    const native = nativeWith([]);
    native.failing.set('scan_favorites_folder_cmd', 'Ficheiro não encontrado: /f');
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await scanFolder('/f', now);
    expect(get(notifications).map((t) => t.message)).toEqual([
      `${translate('common.error')}: Ficheiro não encontrado: /f`,
    ]);
    expect([get(scanning), get(isLoading)]).toEqual([false, false]);
  });

  it('answers that arrive after the entries were emptied make no rows', async () => {
    const native = nativeWith([file('Porta'), file('Janela')]);
    const release = native.hold('preview_favorite_import');
    const scan = scanFolder('/f', now);
    await vi.waitFor(() => expect(get(favoritesWithMatches)).toHaveLength(2));
    resetStores();
    release();
    await scan;
    expect(get(favoritesWithMatches)).toEqual([]);
  });
});

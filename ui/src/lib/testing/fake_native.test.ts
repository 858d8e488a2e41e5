import { describe, expect, test } from 'vitest';
import { checkpoint, previewFavoriteImport } from '../api/commands';
import { listen } from '../api/host';
import { installFakeNative } from './fake_native';

const preview = { favorite_name: 'Porta', object_name: 'Door', matches: [], unmatched: [] };

describe('fake native side', () => {
  test("a test's handler answers, sees the arguments, and fails by throwing", async () => {
    const native = installFakeNative();
    native.handle('preview_favorite_import', ({ favoritePath }) => {
      if (favoritePath === '/bad.xml') throw 'Ficheiro ilegível';
      return preview;
    });
    await expect(previewFavoriteImport('/fav/porta.xml')).resolves.toEqual(preview);
    await expect(previewFavoriteImport('/bad.xml')).rejects.toBe('Ficheiro ilegível');
    await checkpoint('history.applyFavorites');
    expect(native.argsOf('preview_favorite_import')).toEqual([
      { favoritePath: '/fav/porta.xml' },
      { favoritePath: '/bad.xml' },
    ]);
    expect(native.log.at(-1)).toEqual({ name: 'checkpoint', args: { label: 'history.applyFavorites' } });
  });

  test('a held command stays pending until released, then answers', async () => {
    const native = installFakeNative();
    native.handle('preview_favorite_import', async () => preview);
    const release = native.hold('preview_favorite_import');
    let answered = false;
    const call = previewFavoriteImport('/fav/porta.xml').then(() => (answered = true));
    await new Promise((done) => setTimeout(done, 10));
    expect(answered).toBe(false);
    release();
    await call;
    expect(answered).toBe(true);
  });

  test('events reach the subscribers until they unsubscribe', () => {
    const native = installFakeNative();
    const seen: unknown[] = [];
    const stop = listen('file-drop', (payload) => seen.push(payload));
    native.emit('file-drop', { phase: 'over', position: { x: 4, y: 8 } });
    expect(native.listeners('file-drop')).toBe(1);
    stop();
    native.emit('file-drop', { phase: 'leave', position: { x: 0, y: 0 } });
    expect(seen).toEqual([{ phase: 'over', position: { x: 4, y: 8 } }]);
    expect(native.listeners('file-drop')).toBe(0);
  });
});

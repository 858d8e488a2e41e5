import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { hasUnsavedChanges, originalAttributes, projectFilePath, resetStores } from '$lib/stores/data';
import { translate } from '$lib/i18n';
import { notifications } from '$lib/stores/notifications';
import { attributeRow, installFakeNative, type FakeNative } from '$lib/testing/fake_native';
import { openProjectFlow } from './flows';
import { startShell } from './start';

const PROJECT = '/p/Obra.delva';
const PROJECT_ORIGINALS = [attributeRow('Layers', '1', 'Paredes'), attributeRow('Layers', '2', 'Portas')];
// The start sets the language from the system's: the texts are looked up once it has.
const defaultsToast = () => translate('load.defaults.autoLoaded', { name: 'escritorio.xml' });
const openedToast = () => translate('project.opened');

let native: FakeNative;
let stop: (() => void) | null = null;

/** The calls that decide whose originals the window ends up with, in the order they were made. */
const decisive = () =>
  native.calls.filter((name) =>
    ['get_original_defaults', 'load_original_defaults', 'take_open_files', 'open_project'].includes(name),
  );

const messages = () => get(notifications).map((toast) => toast.message);

/** The window started with `launched` pending, as the program started on those files. */
function start(launched: string[]): void {
  native.handle('take_open_files', () => launched.splice(0));
  stop = startShell(() => {});
}

beforeEach(() => {
  resetStores();
  notifications.clear();
  native = installFakeNative();
  native.defaults = {
    sourceName: 'escritorio.xml',
    savedAt: '2024-05-01T10:00:00+00:00',
    penTableCount: 1,
    attributeCount: 1,
  };
  native.handle('open_project', () => {
    native.data.originalAttributes = structuredClone(PROJECT_ORIGINALS);
    native.dirty = false;
    return null;
  });
  native.handle('get_project_path', () => null);
  native.handle('get_recent_projects', () => []);
  native.handle('host:dialog_message', () => null);
});

afterEach(() => {
  stop?.();
  stop = null;
  notifications.clear();
});

describe('the start of the main window with saved original defaults', () => {
  test('opens the project named at launch and loads no defaults over it, however early the launch event comes', async () => {
    // The start reads the native state first; the held launch event reaches the page as soon
    // as it listens, well before that.
    const releaseStart = native.hold('get_project_path');
    start([PROJECT]);
    await expect.poll(() => native.listeners('open-files')).toBe(1);
    native.emit('open-files', [PROJECT]);
    await new Promise((done) => setTimeout(done, 50));
    expect(native.calls).not.toContain('take_open_files');

    releaseStart();
    await expect.poll(() => get(projectFilePath)).toBe(PROJECT);
    await expect.poll(messages).toContain(openedToast());
    // The launch event's own turn comes after and finds nothing left.
    await expect
      .poll(() => decisive())
      .toEqual(['take_open_files', 'open_project', 'take_open_files', 'take_open_files']);
    expect(get(originalAttributes)).toEqual(PROJECT_ORIGINALS);
    expect(get(hasUnsavedChanges)).toBe(false);
    expect(messages()).not.toContain(defaultsToast());
  });

  test('loads the defaults when the project named at launch cannot be opened', async () => {
    native.failing.set('open_project', 'Erro ao ler ZIP: Not a zip archive');
    start([PROJECT]);
    await expect.poll(messages).toContain(defaultsToast());
    expect(decisive()).toEqual([
      'take_open_files',
      'open_project',
      'take_open_files',
      'get_original_defaults',
      'load_original_defaults',
    ]);
    expect(get(originalAttributes).map((row) => row.description)).toEqual(['escritorio.xml']);
  });

  test('loads no defaults into a project the user opened while the start looked for launch files', async () => {
    native.handle('open_project', () => {
      native.data.originalAttributes = [];
      return null;
    });
    const releaseLaunch = native.hold('take_open_files');
    start([]);
    await expect.poll(() => native.calls.includes('take_open_files')).toBe(true);
    const opened = openProjectFlow(PROJECT);
    releaseLaunch();
    expect(await opened).toBe(true);
    await new Promise((done) => setTimeout(done, 100));
    expect(decisive()).toEqual(['take_open_files', 'open_project']);
    expect(messages()).not.toContain(defaultsToast());
  });

  test('loads the defaults at a start without launch files, and nothing over originals already there', async () => {
    start([]);
    await expect.poll(messages).toContain(defaultsToast());
    stop?.();

    resetStores();
    notifications.clear();
    native.calls.splice(0);
    native.data.originalAttributes = structuredClone(PROJECT_ORIGINALS);
    start([]);
    await expect.poll(() => native.calls.includes('get_original_attributes')).toBe(true);
    await new Promise((done) => setTimeout(done, 50));
    expect(native.calls).not.toContain('load_original_defaults');
    expect(get(originalAttributes)).toEqual(PROJECT_ORIGINALS);
    expect(messages()).not.toContain(defaultsToast());
  });
});

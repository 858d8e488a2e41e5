import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type * as FakeModule from '../testing/fake_native';
import type * as StoresModule from './index';
import type * as I18nModule from '../i18n';

// Every test gets fresh modules: the stores, the history's queue and the toast counter live as
// long as the page, which here is one test.
let stores: typeof StoresModule;
let fake: typeof FakeModule;
let i18n: typeof I18nModule;

beforeEach(async () => {
  vi.resetModules();
  fake = await import('../testing/fake_native');
  stores = await import('./index');
  i18n = await import('../i18n');
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete (globalThis as { document?: unknown }).document;
});

const layers = (...names: string[]) =>
  names.map((name, i) => fake.attributeRow('Layers', String(i + 1), name));

/** A native side with one undo point: "history.clearAll" over a state with two new layers. */
async function withOneUndoPoint() {
  const native = fake.installFakeNative({ ...fake.emptyData(), newAttributes: layers('A', 'B') });
  await stores.reloadAll();
  await stores.saveCheckpoint('history.clearAll');
  native.edit((data) => (data.newAttributes = []));
  await stores.reloadAll();
  return native;
}

function fakeDocument(activeElement: object | null) {
  const document = { activeElement, execCommand: vi.fn(() => true) };
  (globalThis as { document?: unknown }).document = document;
  return document;
}

function pageProvider(labels: { undo: string | null; redo: string | null }) {
  return {
    undoLabel: () => labels.undo,
    redoLabel: () => labels.redo,
    undo: vi.fn(async () => {}),
    redo: vi.fn(async () => {}),
  };
}

describe('what an undo acts on', () => {
  it('lets a focused text field undo its own typing and leaves the history alone', async () => {
    const textFields = [
      { tagName: 'INPUT', type: 'text' },
      { tagName: 'input', type: 'search' },
      { tagName: 'INPUT' },
      { tagName: 'TEXTAREA' },
      { tagName: 'DIV', isContentEditable: true },
    ];
    for (const element of textFields) {
      const native = await withOneUndoPoint();
      const document = fakeDocument(element);
      native.calls.length = 0;
      await stores.undo();
      await stores.redo();
      expect(document.execCommand.mock.calls, JSON.stringify(element)).toEqual([['undo'], ['redo']]);
      expect(native.calls).toEqual([]);
    }
  });

  it('treats buttons, boxes and pickers as no text field', () => {
    for (const type of ['checkbox', 'radio', 'button', 'submit', 'range', 'color', 'file', 'CHECKBOX']) {
      expect(stores.editsText({ tagName: 'INPUT', type }), type).toBe(false);
    }
    expect(stores.editsText({ tagName: 'SELECT' })).toBe(false);
    expect(stores.editsText(null)).toBe(false);
  });

  it('uses the page’s own undo while it has something, then falls through to the history', async () => {
    const native = await withOneUndoPoint();
    fakeDocument({ tagName: 'BUTTON' });
    const labels = { undo: 'history.pens' as string | null, redo: null };
    const provider = pageProvider(labels);
    stores.pageUndoProvider.set(provider);
    native.calls.length = 0;

    await stores.undo();
    expect(provider.undo).toHaveBeenCalledTimes(1);
    expect(native.calls).toEqual([]);

    labels.undo = null;
    await stores.undo();
    expect(provider.undo).toHaveBeenCalledTimes(1);
    expect(native.calls[0]).toBe('undo_edit');
    expect(get(stores.newAttributes)).toHaveLength(2);
  });

  it('does nothing when neither the page nor the history has anything to undo', async () => {
    const native = fake.installFakeNative();
    await stores.undo();
    await stores.redo();
    expect(native.calls).toEqual([]);
  });

  it('tells the readers of the page’s labels after the page undid', async () => {
    await withOneUndoPoint();
    const labels = { undo: 'history.attributes' as string | null, redo: null as string | null };
    const provider = pageProvider(labels);
    provider.undo.mockImplementation(async () => {
      labels.undo = null;
      labels.redo = 'history.attributes';
    });
    stores.pageUndoProvider.set(provider);
    await stores.undo();
    expect(get(stores.undoLabels)).toEqual({ undo: 'history.clearAll', redo: 'history.attributes' });
  });
});

describe('captions', () => {
  it('name each kind after the stack its action takes from', async () => {
    await withOneUndoPoint();
    await stores.undo();
    expect(get(stores.historyState)).toEqual({ undo: null, redo: 'history.clearAll' });

    // The page can undo pens but has nothing to redo: redo still belongs to the history.
    const provider = pageProvider({ undo: 'history.pens', redo: null });
    stores.pageUndoProvider.set(provider);
    const labels = get(stores.undoLabels);
    expect(labels).toEqual({ undo: 'history.pens', redo: 'history.clearAll' });
    expect(stores.undoCaption('undo', labels.undo)).toBe('Desfazer «Alteração às canetas»');
    expect(stores.undoCaption('redo', labels.redo)).toBe('Refazer «Limpar tudo»');

    await stores.redo();
    expect(provider.redo).not.toHaveBeenCalled();
    expect(get(stores.newAttributes)).toEqual([]);
  });

  it('follow the language and show a key without text as its last name', () => {
    expect(stores.undoCaption('undo', null)).toBeNull();
    i18n.setLocale('en');
    expect(stores.undoCaption('undo', 'history.clearAll')).toBe('Undo “Clear All”');
    expect(stores.undoCaption('redo', 'history.somethingNew')).toBe('Redo “somethingNew”');
  });
});

describe('after a move of the history', () => {
  it('reads everything anew after undo and redo', async () => {
    const native = await withOneUndoPoint();
    stores.processingStats.set({
      total_properties: 1,
      properties_changed: 1,
      types_count: 1,
      processing_time_ms: 1,
    });
    stores.penUndo.set([{ slots: [], edits: [] }]);
    stores.selectedAttributeType.set('Layers');

    await stores.undo();
    expect(get(stores.newAttributes).map((row) => row.description)).toEqual(['A', 'B']);
    expect(get(stores.processingStats)).toBeNull();
    expect(get(stores.penUndo)).toEqual([]);
    expect(get(stores.selectedAttributeType)).toBe('');
    expect(get(stores.hasUnsavedChanges)).toBe(true);
    expect(get(stores.dataVersion)).toBe(1);
    expect(native.calls.indexOf('has_unsaved_changes')).toBeGreaterThan(
      native.calls.indexOf('get_new_attributes'),
    );

    await stores.redo();
    expect(get(stores.newAttributes)).toEqual([]);
    expect(get(stores.historyState)).toEqual({ undo: 'history.clearAll', redo: null });
    expect(get(stores.dataVersion)).toBe(2);
  });

  it('says so when the reload fails, and still rebuilds the page', async () => {
    const native = await withOneUndoPoint();
    native.failing.set('get_value_mappings', 'Erro ao ler');
    await stores.undo();
    expect(get(stores.notifications)).toMatchObject([
      {
        type: 'error',
        message: 'Os dados não foram recarregados depois de desfazer ou refazer: Erro ao ler',
      },
    ]);
    expect(get(stores.dataVersion)).toBe(1);
    expect(get(stores.historyState)).toEqual({ undo: null, redo: 'history.clearAll' });
  });

  it('passes a refused undo on to the caller', async () => {
    const native = await withOneUndoPoint();
    native.failing.set('undo_edit', 'Nada para desfazer');
    await expect(stores.undo()).rejects.toBe('Nada para desfazer');
    expect(get(stores.dataVersion)).toBe(0);
    expect(native.calls.at(-1)).toBe('get_history_state');
    // The queue goes on after a failure.
    native.failing.delete('undo_edit');
    await stores.undo();
    expect(get(stores.dataVersion)).toBe(1);
  });

  it('runs a second undo only after the first one’s reload', async () => {
    const native = fake.installFakeNative({ ...fake.emptyData(), newAttributes: layers('A') });
    await stores.saveCheckpoint('history.clearAttributes');
    native.edit((data) => (data.newAttributes = layers('A', 'B')));
    await stores.saveCheckpoint('history.clearAll');
    native.edit((data) => (data.newAttributes = layers('A', 'B', 'C')));
    await stores.reloadAll();

    // The first reload is slow: its answers would arrive after the second undo's.
    const release = native.hold('get_new_attributes');
    const first = stores.undo();
    const second = stores.undo();
    await vi.waitFor(() => expect(native.calls).toContain('undo_edit'));
    await new Promise((done) => setTimeout(done, 10));
    expect(native.calls.filter((name) => name === 'undo_edit')).toHaveLength(1);
    release();
    await Promise.all([first, second]);

    expect(native.calls.filter((name) => name === 'undo_edit')).toHaveLength(2);
    expect(get(stores.newAttributes).map((row) => row.description)).toEqual(['A']);
    expect(get(stores.historyState)).toEqual({ undo: null, redo: 'history.clearAttributes' });
    expect(get(stores.dataVersion)).toBe(2);
  });
});

describe('reloadAll', () => {
  const full = () => ({
    originalAttributes: layers('Original'),
    newAttributes: layers('Novo', 'Outro'),
    properties: [
      fake.propertyRow('Door/Pen', 'PenColor', 3),
      fake.propertyRow('Door/Fill', 'FillPattern', 1),
    ],
    propertiesFilePath: '/tmp/props.json',
    typeMappings: [{ id: 't1', tipoPropriedade: 'PenColor', tipoAtributo: 'Pens' }],
    valueMappings: [
      { id: 'v1', tipoPropriedade: 'PenColor', valorOriginal: '3', valorNovo: '5', needsReview: false },
    ],
    propertyTypes: ['FillPattern', 'PenColor'],
  });

  it('fills every store from the native answers, as after opening a project', async () => {
    const native = fake.installFakeNative();
    await stores.reloadAll();
    native.data = full();
    await stores.reloadAll();
    expect(get(stores.originalAttributes)).toEqual(native.data.originalAttributes);
    expect(get(stores.newAttributes)).toEqual(native.data.newAttributes);
    expect(get(stores.originalProperties)).toEqual(native.data.properties);
    expect(get(stores.propertiesCount)).toBe(2);
    expect(get(stores.propertiesFilePath)).toBe('/tmp/props.json');
    expect(get(stores.typeMappings)).toEqual(native.data.typeMappings);
    expect(get(stores.valueMappings)).toEqual(native.data.valueMappings);
    expect(get(stores.searchAvailableTypes)).toEqual(['FillPattern', 'PenColor']);
    expect(get(stores.propertyTypes)).toEqual(['FillPattern', 'PenColor']);
  });

  it('changes nothing when a getter fails or the host does not know it', async () => {
    const native = fake.installFakeNative(full());
    await stores.reloadAll();
    native.data = fake.emptyData();
    for (const [command, failure] of [
      ['get_type_mappings', 'Erro ao ler ficheiro: x'],
      ['get_type_mappings', 'HTTP 500'],
      ['get_properties', 'Command get_properties not allowed by ACL'],
      ['get_property_types', 'Command get_property_types not found'],
    ]) {
      native.failing.set(command, failure);
      await expect(stores.reloadAll()).rejects.toBe(failure);
      expect(get(stores.newAttributes)).toHaveLength(2);
      expect(get(stores.typeMappings)).toHaveLength(1);
      expect(get(stores.originalProperties)).toHaveLength(2);
      native.failing.delete(command);
    }
  });

  it('sorts the types by code units, not by the language', async () => {
    fake.installFakeNative({
      ...fake.emptyData(),
      originalAttributes: ['b', 'Zone', 'á', 'a'].map((type) => fake.attributeRow(type, '1', type)),
      newAttributes: ['a', 'Ä'].map((type) => fake.attributeRow(type, '1', type)),
      properties: ['x', 'X', 'é', 'x'].map((type, i) => fake.propertyRow(`p${i}`, type, '')),
    });
    await stores.reloadAll();
    expect(get(stores.attributeTypes)).toEqual(['Zone', 'a', 'b', 'Ä', 'á']);
    expect(get(stores.propertyTypes)).toEqual(['X', 'x', 'é']);
  });
});

describe('resetStores', () => {
  it('empties the project’s data and the pages’ state and keeps the rest', async () => {
    fake.installFakeNative({ ...fake.emptyData(), newAttributes: layers('A') });
    await stores.reloadAll();
    stores.projectFilePath.set('/p/x.delva');
    stores.favoritesFolderPath.set('/fav');
    stores.searchSelectedIndices.set(new Set([1, 2]));
    stores.searchPageInput.set('7');
    stores.valueMappingSearchTerm.set('pen');
    stores.currentTab.set('search');
    stores.hasUnsavedChanges.set(true);
    stores.historyState.set({ undo: 'history.clearAll', redo: null });
    stores.dataVersion.set(3);
    stores.helpOpen.set(true);
    stores.notifications.info('kept');

    stores.resetStores();
    expect(get(stores.newAttributes)).toEqual([]);
    expect(get(stores.projectFilePath)).toBeNull();
    expect(get(stores.projectName)).toBeNull();
    expect(get(stores.favoritesFolderPath)).toBeNull();
    expect(get(stores.searchSelectedIndices)).toEqual(new Set());
    expect(get(stores.searchPageInput)).toBe('1');
    expect(get(stores.valueMappingSearchTerm)).toBe('');
    expect(get(stores.currentTab)).toBe('search');
    expect(get(stores.hasUnsavedChanges)).toBe(true);
    expect(get(stores.historyState).undo).toBe('history.clearAll');
    expect(get(stores.dataVersion)).toBe(3);
    expect(get(stores.helpOpen)).toBe(true);
    expect(get(stores.notifications)).toHaveLength(1);
    stores.notifications.clear();
  });

  it('gives every reset a fresh empty set, so a page that changed one in place starts clean', () => {
    get(stores.searchSelectedIndices).add(5);
    stores.resetStores();
    get(stores.searchSelectedIndices).add(6);
    stores.resetStores();
    expect(get(stores.searchSelectedIndices).size).toBe(0);
  });
});

describe('the functions that swallow failures', () => {
  it('go on without an undo point, with the last flag and with an empty history', async () => {
    const native = fake.installFakeNative();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    for (const command of [
      'checkpoint',
      'get_history_state',
      'has_unsaved_changes',
      'get_original_defaults',
    ]) {
      native.failing.set(command, 'falhou');
    }
    stores.historyState.set({ undo: 'history.clearAll', redo: null });
    stores.hasUnsavedChanges.set(true);

    await expect(stores.saveCheckpoint('history.editMapping')).resolves.toBeUndefined();
    expect(get(stores.historyState).undo).toBe('history.clearAll');
    await stores.refreshUnsaved();
    expect(get(stores.hasUnsavedChanges)).toBe(true);
    await expect(stores.refreshOriginalDefaults()).resolves.toBeNull();
    await stores.refreshHistory();
    expect(get(stores.historyState)).toEqual({ undo: null, redo: null });
    expect(error.mock.calls.map((call) => call[0])).toEqual([
      'Erro ao guardar o ponto de restauro:',
      'Erro ao ler a predefinição dos atributos originais:',
    ]);
  });
});

describe('loadSavedDefaults', () => {
  const saved = {
    sourceName: 'Escritório',
    savedAt: '2026-01-01T00:00:00+00:00',
    penTableCount: 1,
    attributeCount: 1,
  };

  it('loads the saved originals, except automatically over originals already there', async () => {
    const native = fake.installFakeNative();
    expect(await stores.loadSavedDefaults(true)).toBe(false);
    expect(native.calls).toContain('get_original_defaults');

    native.defaults = saved;
    expect(await stores.loadSavedDefaults(true)).toBe(true);
    expect(get(stores.originalDefaults)).toEqual(saved);
    expect(get(stores.originalAttributes).map((row) => row.description)).toEqual(['Escritório']);

    native.calls.length = 0;
    expect(await stores.loadSavedDefaults(true)).toBe(false);
    expect(native.calls).toEqual([]);
    expect(await stores.loadSavedDefaults(false)).toBe(true);
  });
});

describe('toasts', () => {
  it('close by themselves after their default durations, errors only when closed', () => {
    vi.useFakeTimers();
    const { notifications } = stores;
    const shown = () => get(notifications).map((toast) => toast.id);
    const ids = [
      notifications.success('s'),
      notifications.info('i'),
      notifications.warning('w'),
      notifications.error('e'),
      notifications.undoable('u', 'Desfazer', () => {}),
    ];
    expect(ids).toEqual([
      'notification-1',
      'notification-2',
      'notification-3',
      'notification-4',
      'notification-5',
    ]);
    expect(get(notifications).map((toast) => [toast.type, toast.duration])).toEqual([
      ['success', 4000],
      ['info', 4000],
      ['warning', 5000],
      ['error', 0],
      ['info', 10000],
    ]);
    vi.advanceTimersByTime(3999);
    expect(shown()).toHaveLength(5);
    vi.advanceTimersByTime(1);
    expect(shown()).toEqual(['notification-3', 'notification-4', 'notification-5']);
    vi.advanceTimersByTime(1000);
    expect(shown()).toEqual(['notification-4', 'notification-5']);
    vi.advanceTimersByTime(5000);
    expect(shown()).toEqual(['notification-4']);
    vi.advanceTimersByTime(60_000);
    expect(shown()).toEqual(['notification-4']);
  });

  it('take an explicit duration, 0 keeping any toast until it is closed', () => {
    vi.useFakeTimers();
    const { notifications } = stores;
    const stays = notifications.success('stays', 0);
    const goes = notifications.error('goes', 300);
    vi.advanceTimersByTime(300);
    expect(get(notifications).map((toast) => toast.id)).toEqual([stays]);
    expect(goes).toBe('notification-2');
  });

  it('close one by id or all at once, and never reuse an id', () => {
    vi.useFakeTimers();
    const { notifications } = stores;
    const first = notifications.info('a');
    notifications.info('b');
    notifications.remove(first);
    expect(get(notifications).map((toast) => toast.message)).toEqual(['b']);
    notifications.clear();
    expect(get(notifications)).toEqual([]);
    expect(notifications.warning('c')).toBe('notification-3');
    // A cleared toast's timer must not take away a later one.
    vi.advanceTimersByTime(4000);
    expect(get(notifications).map((toast) => toast.message)).toEqual(['c']);
  });

  it('carry their action', () => {
    const run = vi.fn();
    stores.notifications.undoable('Tudo limpo', 'Desfazer', run);
    const [toast] = get(stores.notifications);
    expect(toast.action?.label).toBe('Desfazer');
    toast.action?.run();
    expect(run).toHaveBeenCalledTimes(1);
    stores.notifications.clear();
  });
});

describe('formatting', () => {
  it('shows property values as the pages list them', () => {
    const cases: [unknown, string][] = [
      [null, '—'],
      [undefined, '—'],
      [10, '10'],
      [-3, '-3'],
      [1e21, '1000000000000000000000'],
      [0.1 + 0.2, '0.3'],
      [2.5, '2.5'],
      [1.00001, '1'],
      [-0.00001, '0'],
      [true, 'true'],
      [false, 'false'],
      ['', '""'],
      ['Pen 3', 'Pen 3'],
      [[1, 'a'], '[1,"a"]'],
      [{ a: 1 }, '{"a":1}'],
    ];
    for (const [value, text] of cases) expect(stores.formatValue(value), JSON.stringify(value)).toBe(text);
  });

  it('names a project after its file', () => {
    const cases: [string | null, string | null][] = [
      ['C:\\Users\\ana\\Obra.delva', 'Obra'],
      ['/home/ana/Obra.DELVA', 'Obra'],
      ['/home/ana/obra.delva.bak', 'obra.delva.bak'],
      ['Obra.Delva', 'Obra'],
      ['Obra', 'Obra'],
      ['C:\\mixed/dir\\Obra.delva', 'Obra'],
      ['', null],
      [null, null],
    ];
    for (const [path, name] of cases) expect(stores.projectNameOf(path), String(path)).toBe(name);
  });
});

describe('undoCaptions', () => {
  it('follow the labels and the language', async () => {
    await withOneUndoPoint();
    expect(get(stores.undoCaptions)).toEqual({ undo: 'Desfazer «Limpar tudo»', redo: null });
    i18n.setLocale('en');
    expect(get(stores.undoCaptions)).toEqual({ undo: 'Undo “Clear All”', redo: null });
  });
});

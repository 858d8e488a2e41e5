import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { isLoading } from '../../stores/app';
import {
  newAttributes,
  originalAttributes,
  originalProperties,
  propertiesCount,
  resetStores,
  selectedAttributeType,
  valueMappings,
} from '../../stores/data';
import { notifications } from '../../stores/notifications';
import {
  attributeRow,
  consistentReport,
  importReport as report,
  installFakeNative,
  propertyRow,
  type FakeNative,
} from '../../testing/fake_native';
import { createLoadActions, createLoadPageState, type LoadActions, type LoadPageState } from './actions';

const CONSISTENT = consistentReport();

let native: FakeNative;
let state: LoadPageState;
let actions: LoadActions;

/** The commands called since the last look, by name. */
function calls(): string[] {
  const names = native.calls.splice(0);
  native.log.splice(0);
  return names;
}

const messages = () => get(notifications).map((toast) => `${toast.type}: ${toast.message}`);

beforeEach(() => {
  resetStores();
  notifications.clear();
  native = installFakeNative();
  native.handle('validate_state_consistency', () => CONSISTENT);
  native.handle('load_attributes', ({ path, isOriginal }) => {
    if (String(path).endsWith('bad.xml')) throw 'Erro ao processar atributos: ficheiro vazio';
    const rows = [attributeRow('Layers', '0', 'X'), attributeRow('Layers', '1', String(path))];
    if (isOriginal) native.data.originalAttributes = rows;
    else native.data.newAttributes = rows;
    return String(path).endsWith('changed.xml')
      ? report({
          changed: [
            { type: 'Layers', index: '1', oldDescription: 'a', newDescription: 'b', colorChanged: false },
          ],
        })
      : report({ added: [] });
  });
  native.handle('clear_attributes', () => {
    native.data.originalAttributes = [];
    native.data.newAttributes = [];
    return null;
  });
  native.handle('clear_properties', () => {
    native.data.properties = [];
    return null;
  });
  state = createLoadPageState();
  actions = createLoadActions(state);
});

afterEach(() => notifications.clear());

describe('loading an attribute file', () => {
  it('calls the native side in order, with the undo point only over a non-empty new list', async () => {
    await actions.loadAttributeFile('/a/original.xml', true);
    expect(calls()).toEqual([
      'load_attributes',
      'get_original_attributes',
      'get_type_mappings',
      'validate_state_consistency',
    ]);
    await actions.loadAttributeFile('/a/new.xml', false);
    expect(calls()).toEqual([
      'load_attributes',
      'get_value_mappings',
      'get_new_attributes',
      'get_type_mappings',
      'validate_state_consistency',
    ]);
    await actions.loadAttributeFile('/a/changed.xml', false);
    expect(native.log[0]).toEqual({ name: 'checkpoint', args: { label: 'history.updateAttributes' } });
    expect(calls()[1]).toBe('load_attributes');
    expect(get(newAttributes).map((row) => row.description)).toEqual(['X', '/a/changed.xml']);
    expect(get(state.report)?.changed).toHaveLength(1);
    expect(get(isLoading)).toBe(false);
    expect(messages().filter((m) => m === 'success: Ficheiro carregado com sucesso')).toHaveLength(3);
  });

  it('keeps the lists and the report after a failed load, and says why', async () => {
    await actions.loadAttributeFile('/a/changed.xml', false);
    await actions.loadAttributeFile('/a/changed.xml', false);
    const shown = get(state.report);
    calls();
    const console = vi.spyOn(globalThis.console, 'error').mockImplementation(() => {});
    await actions.loadAttributeFile('/a/bad.xml', false);
    expect(calls()).toEqual(['checkpoint', 'load_attributes']);
    expect(get(newAttributes).at(-1)?.description).toBe('/a/changed.xml');
    expect(get(state.report)).toBe(shown);
    expect(messages().at(-1)).toBe(
      'error: Erro ao carregar ficheiro: Erro ao processar atributos: ficheiro vazio',
    );
    expect(console.mock.calls).toEqual([
      ['Erro ao carregar atributos:', 'Erro ao processar atributos: ficheiro vazio'],
    ]);
    console.mockRestore();
    expect(get(isLoading)).toBe(false);
  });

  it("starts the open dialog at the side's last import path, and loads nothing when cancelled", async () => {
    native.handle('get_import_paths', () => ({
      originalAttributes: '/p/orig.xml',
      newAttributes: '/p/new.xml',
      properties: null,
      favoritesFolder: null,
    }));
    native.handle('host:dialog_open', () => null);
    await actions.chooseAttributeFile(false);
    expect(calls()).toEqual(['get_import_paths', 'host:dialog_open']);
    native.handle('host:dialog_open', () => '/p/next.xml');
    await actions.chooseAttributeFile(true);
    expect(native.argsOf('host:dialog_open')[0]).toMatchObject({
      defaultPath: '/p/orig.xml',
      filters: [{ name: 'XML do Gestor de Atributos', extensions: ['xml'] }],
    });
    expect(native.argsOf('load_attributes')).toEqual([{ path: '/p/next.xml', isOriginal: true }]);
  });
});

describe('the pen-set choice', () => {
  it('ignores a value that is no whole number, and otherwise selects, refreshes and checks', async () => {
    state.penTables.set({
      original: [
        { index: 1, name: 'Escritório', penCount: 3, selected: true },
        { index: 2, name: 'Impressão', penCount: 3, selected: false },
      ],
      new: [],
    });
    native.handle('select_pen_table', () => report({ changed: [] }));
    await actions.choosePenTable(true, '2.5');
    expect(calls()).toEqual([]);
    await actions.choosePenTable(true, '2');
    expect(native.argsOf('select_pen_table')).toEqual([{ isOriginal: true, index: 2 }]);
    expect(calls()).toEqual(['select_pen_table', 'get_original_attributes', 'validate_state_consistency']);
    expect(messages().at(-1)).toBe('success: Canetas da tabela «Impressão»');
    expect(native.calls).not.toContain('checkpoint');
  });
});

describe('clearing', () => {
  beforeEach(() => {
    originalAttributes.set([attributeRow('Layers', '1', 'a')]);
    newAttributes.set([attributeRow('Layers', '1', 'b')]);
    selectedAttributeType.set('Layers');
  });

  it('clears one panel in the page only, and the native side once both are empty', async () => {
    await actions.clearPanel(true);
    expect(native.log).toEqual([{ name: 'checkpoint', args: { label: 'history.clearAttributes' } }]);
    calls();
    expect(get(originalAttributes)).toEqual([]);
    expect(get(selectedAttributeType)).toBe('Layers');
    await actions.clearPanel(false);
    expect(calls()).toEqual(['checkpoint', 'clear_attributes']);
    expect(get(selectedAttributeType)).toBe('');
  });

  it('clears everything under one undo point and offers to undo it', async () => {
    originalProperties.set([propertyRow('a', 'PenColor', 1)]);
    propertiesCount.set(1);
    await actions.clearAll();
    expect(native.log[0]).toEqual({ name: 'checkpoint', args: { label: 'history.clearAll' } });
    expect(calls()).toEqual(['checkpoint', 'clear_attributes', 'clear_properties']);
    expect(get(propertiesCount)).toBe(0);
    expect(messages()).toEqual([
      'info: Atributos limpos',
      'info: Propriedades limpas',
      'info: Ficheiros limpos. Pode desfazer com Ctrl+Z.',
    ]);
    expect(get(notifications).at(-1)?.action?.label).toBe('Desfazer');
  });
});

describe('the properties panel', () => {
  beforeEach(() => {
    native.handle('load_properties', () => {
      native.data.properties = [propertyRow('a', 'PenColor', 1), propertyRow('b', 'String', 'x')];
      return 2;
    });
  });

  it('loads in order and tells of reprocessed mappings only when there were some', async () => {
    await actions.loadPropertiesFile('/p/props.json');
    expect(calls()).toEqual([
      'load_properties',
      'get_properties',
      'get_type_mappings',
      'get_value_mappings',
      'validate_state_consistency',
    ]);
    expect(messages()).toEqual(['success: 2 propriedades carregadas']);
    valueMappings.set([
      { id: 'm', tipoPropriedade: 'PenColor', valorOriginal: '1', valorNovo: '2', needsReview: false },
    ] as never);
    await actions.loadPropertiesFile('/p/props.json');
    expect(messages().slice(1)).toEqual([
      'info: Mapeamentos de valor reprocessados para o novo ficheiro de propriedades',
      'success: 2 propriedades carregadas',
    ]);
    expect(native.calls).not.toContain('checkpoint');
  });

  it('clears under its own undo point', async () => {
    await actions.loadPropertiesFile('/p/props.json');
    calls();
    await actions.clearPropertiesPanel();
    expect(native.log[0]).toEqual({ name: 'checkpoint', args: { label: 'history.clearProperties' } });
    expect(calls()).toEqual(['checkpoint', 'clear_properties']);
    expect(get(originalProperties)).toEqual([]);
  });
});

describe('the saved defaults', () => {
  it('loads them as the button does: read, load, refresh, check', async () => {
    native.defaults = {
      sourceName: 'orig.xml',
      savedAt: '2026-01-02T03:04:05+00:00',
      penTableCount: 1,
      attributeCount: 9,
    };
    await actions.loadDefaults();
    expect(native.argsOf('load_original_defaults')).toEqual([{ automatic: false }]);
    const order = calls();
    expect(order.slice(0, 2)).toEqual(['get_original_defaults', 'load_original_defaults']);
    expect(order.slice(2, 4).sort()).toEqual(['get_original_attributes', 'get_type_mappings']);
    expect(order[4]).toBe('validate_state_consistency');
    expect(messages()).toEqual(['success: Atributos originais carregados da predefinição']);
  });

  it('does nothing more when none are saved', async () => {
    await actions.loadDefaults();
    expect(calls()).toEqual(['get_original_defaults']);
    expect(messages()).toEqual([]);
  });
});

describe('dropping files', () => {
  const panelAt = (panel: string | null) => () =>
    panel === null ? null : ({ closest: () => ({ getAttribute: () => panel }) } as unknown as Element);
  const drop = (paths: string[]) => ({ phase: 'drop' as const, paths, position: { x: 10, y: 10 } });

  it('rings the panel under a dragged file and lets it go on leave', async () => {
    await actions.handleDrop({ phase: 'over', paths: [], position: { x: 1, y: 1 } }, panelAt('new'), 1);
    expect(get(state.dragPanel)).toBe('new');
    await actions.handleDrop({ phase: 'leave', paths: [], position: { x: 1, y: 1 } }, panelAt('new'), 1);
    expect(get(state.dragPanel)).toBeNull();
  });

  it('loads each XML file in turn, the later ones under their own undo point, then warns of the rest', async () => {
    await actions.handleDrop(drop(['/d/a.XML', '/d/notes.txt', '/d/b.xml']), panelAt('new'), 1);
    expect(native.argsOf('load_attributes')).toEqual([
      { path: '/d/a.XML', isOriginal: false },
      { path: '/d/b.xml', isOriginal: false },
    ]);
    expect(native.argsOf('checkpoint')).toEqual([{ label: 'history.updateAttributes' }]);
    // The undo point comes after the first load, right before the second.
    expect(calls().filter((n) => n === 'checkpoint' || n === 'load_attributes')).toEqual([
      'load_attributes',
      'checkpoint',
      'load_attributes',
    ]);
    expect(messages().at(-1)).toBe(
      'warning: Alguns ficheiros foram ignorados (esperado .xml do Gestor de Atributos)',
    );
  });

  it('warns when a panel gets nothing it takes, or the drop misses every panel', async () => {
    const cases: [string | null, string[], string][] = [
      ['original', ['/d/a.json'], 'warning: Largue um ficheiro .xml do Gestor de Atributos neste painel'],
      ['properties', ['/d/a.xml'], 'warning: Largue um ficheiro .json neste painel'],
      [null, ['/d/a.xml'], 'warning: Largue o ficheiro sobre um dos painéis'],
    ];
    for (const [panel, paths, warning] of cases) {
      await actions.handleDrop(drop(paths), panelAt(panel), 2);
      expect(messages().at(-1)).toBe(warning);
    }
    expect(native.calls).toEqual([]);
  });

  it('loads the first JSON file dropped on the properties panel', async () => {
    native.handle('load_properties', () => 0);
    await actions.handleDrop(drop(['/d/a.txt', '/d/P.JSON', '/d/q.json']), panelAt('properties'), 1);
    expect(native.argsOf('load_properties')).toEqual([{ path: '/d/P.JSON' }]);
  });
});

describe('the consistency banner', () => {
  it('takes the clean-up answer as the new report', async () => {
    native.handle('validate_state_consistency', () => ({
      ...CONSISTENT,
      orphanedGranularCount: 1,
      isConsistent: false,
    }));
    native.handle('cleanup_orphaned_state', () => CONSISTENT);
    await actions.checkConsistency();
    expect(get(state.consistency)?.isConsistent).toBe(false);
    await actions.cleanup();
    expect(get(state.consistency)).toEqual(CONSISTENT);
    expect(get(state.cleanupBusy)).toBe(false);
    expect(messages()).toEqual(['success: Dados órfãos removidos']);
  });

  it('keeps the report after a failed clean-up, and says why on screen and in the console', async () => {
    const orphaned = { ...CONSISTENT, orphanedGranularCount: 1, isConsistent: false };
    native.handle('validate_state_consistency', () => orphaned);
    native.handle('cleanup_orphaned_state', () => {
      throw 'Estado bloqueado';
    });
    const console = vi.spyOn(globalThis.console, 'error').mockImplementation(() => {});
    await actions.checkConsistency();
    await actions.cleanup();
    expect(get(state.consistency)).toEqual(orphaned);
    expect(get(state.cleanupBusy)).toBe(false);
    expect(messages()).toEqual(['error: Erro: Estado bloqueado']);
    expect(console.mock.calls).toEqual([['Erro ao limpar órfãos:', 'Estado bloqueado']]);
    console.mockRestore();
  });
});

import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '$lib/api/host';
import type { ValueMapping } from '$lib/api/records';
import { setLocale } from '$lib/i18n';
import {
  historyState,
  isLoading,
  notifications,
  propertiesCount,
  valueMappingSelectedType,
  valueMappings,
} from '$lib/stores';
import { emptyData, installFakeNative, propertyRow, type FakeNative } from '$lib/testing/fake_native';
import {
  applyRegeneration,
  clearMappings,
  editMapping,
  generateMappings,
  previewRegeneration,
} from './actions';

const mapping = (
  id: string,
  tipoPropriedade: string,
  valorOriginal: string,
  valorNovo: string,
): ValueMapping => ({
  id,
  tipoPropriedade,
  valorOriginal,
  valorNovo,
  needsReview: false,
});

const GENERATED = [
  mapping('a', 'PenColor', '3', ''),
  mapping('b', 'PenColor', '4', '4'),
  mapping('c', 'Length', '1', '1'),
];

let native: FakeNative;

beforeEach(() => {
  setLocale('pt');
  const data = emptyData();
  data.properties = [propertyRow('obj/pen', 'PenColor', 3)];
  data.valueMappings = structuredClone(GENERATED);
  native = installFakeNative(data);
  propertiesCount.set(1);
  valueMappings.set(structuredClone(GENERATED));
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  setTransport(null);
  notifications.clear();
  valueMappings.set([]);
  valueMappingSelectedType.set('');
  propertiesCount.set(0);
  historyState.set({ undo: null, redo: null });
  vi.restoreAllMocks();
});

const toasts = () => get(notifications).map((toast) => [toast.type, toast.message]);
const commands = () => native.log.map((call) => call.name);

describe('generating', () => {
  it('sets its undo point first, stores the answer and tells how many are pending', async () => {
    native.handle('generate_value_mappings', () => {
      expect(get(isLoading)).toBe(true);
      return GENERATED;
    });
    valueMappings.set([]);
    await generateMappings();
    expect(commands()).toEqual(['checkpoint', 'generate_value_mappings']);
    expect(native.argsOf('checkpoint')).toEqual([{ label: 'history.generateMappings' }]);
    expect(get(valueMappings)).toEqual(GENERATED);
    expect(get(isLoading)).toBe(false);
    expect(toasts()).toEqual([
      ['success', '3 mapeamentos gerados'],
      ['warning', '1 valores sem atributo nos atributos novos: reveja-os (filtro «A rever»)'],
    ]);
  });

  it('without properties only says so', async () => {
    propertiesCount.set(0);
    await generateMappings();
    await previewRegeneration();
    expect(commands()).toEqual([]);
    expect(toasts()).toEqual([
      ['warning', 'Carregue propriedades primeiro'],
      ['warning', 'Carregue propriedades primeiro'],
    ]);
  });

  it('keeps the undo point when the command fails, and shows the failure', async () => {
    native.handle('generate_value_mappings', () => {
      throw 'Sem memória';
    });
    await generateMappings();
    expect(commands()).toEqual(['checkpoint', 'generate_value_mappings']);
    expect(get(historyState).undo).toBe('history.generateMappings');
    expect(get(valueMappings)).toEqual(GENERATED);
    expect(toasts()).toEqual([['error', 'Erro: Sem memória']]);
    expect(console.error).toHaveBeenCalled();
  });
});

describe('regenerating', () => {
  it.each([
    ['only kept mappings', { added: [], kept: GENERATED, orphaned: [] }, null],
    ['an added mapping', { added: [GENERATED[0]], kept: [], orphaned: [] }, 'dialog'],
    ['an orphaned mapping', { added: [], kept: [], orphaned: [GENERATED[2]] }, 'dialog'],
  ])('with %s: %s', async (_, diff, expected) => {
    native.handle('preview_regenerate_value_mappings', () => diff);
    const preview = await previewRegeneration();
    expect(preview === null ? null : 'dialog').toBe(expected);
    // A preview changes nothing, so it sets no undo point.
    expect(commands()).toEqual(['preview_regenerate_value_mappings']);
    expect(toasts()).toEqual(
      expected ? [] : [['info', 'Não há alterações a aplicar — a biblioteca não mudou.']],
    );
  });

  it('applies with the dialog’s choice after its undo point and stores the new list', async () => {
    const after = [GENERATED[0], GENERATED[1]];
    native.handle('apply_regenerate_value_mappings', () => after);
    await applyRegeneration(true);
    expect(native.log.map((call) => [call.name, call.args])).toEqual([
      ['checkpoint', { label: 'history.regenerateMappings' }],
      ['apply_regenerate_value_mappings', { removeOrphans: true }],
    ]);
    expect(get(valueMappings)).toEqual(after);
    expect(toasts()[0]).toEqual(['success', '2 mapeamentos actualizados']);
    expect(toasts()[1][0]).toBe('warning');
  });
});

describe('an edit', () => {
  it('stores the value in the list once the native side took it', async () => {
    native.handle('update_value_mapping', () => null);
    expect(await editMapping('a', '12')).toBe(true);
    expect(native.log.map((call) => [call.name, call.args])).toEqual([
      ['checkpoint', { label: 'history.editMapping' }],
      ['update_value_mapping', { id: 'a', valorNovo: '12' }],
    ]);
    expect(get(valueMappings)[0]).toEqual({ ...GENERATED[0], valorNovo: '12' });
  });

  it('refused, leaves the list as stored and shows why', async () => {
    const refusal = '«256» não é um valor válido para PenColor: espera-se uma caneta de -1 a 255';
    native.handle('update_value_mapping', () => {
      throw refusal;
    });
    expect(await editMapping('a', '256')).toBe(false);
    expect(get(valueMappings)).toEqual(GENERATED);
    expect(get(historyState).undo).toBe('history.editMapping');
    expect(toasts()).toEqual([['error', `Erro: ${refusal}`]]);
  });
});

describe('clearing', () => {
  it('empties the list, shows every type again and offers an undo that brings the mappings back', async () => {
    native.handle('clear_value_mappings', (_, fake) => {
      fake.data.valueMappings = [];
      return null;
    });
    valueMappingSelectedType.set('PenColor');
    await clearMappings();
    expect(get(valueMappings)).toEqual([]);
    expect(get(valueMappingSelectedType)).toBe('');
    const [toast] = get(notifications);
    expect(toast).toMatchObject({ type: 'info', message: 'Mapeamentos limpos', duration: 10000 });
    expect(toast.action?.label).toBe('Desfazer');

    await toast.action?.run();
    await vi.waitFor(() => expect(get(valueMappings)).toEqual(GENERATED));
    expect(commands()).toContain('undo_edit');
  });
});

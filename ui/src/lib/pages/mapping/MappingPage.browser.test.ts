import { render } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { page, userEvent } from 'vitest/browser';
import { setTransport } from '$lib/api/host';
import type { ValueMapping } from '$lib/api/records';
import { setLocale } from '$lib/i18n';
import {
  notifications,
  pageCommand,
  propertiesCount,
  newAttributes,
  resetStores,
  typeMappings,
  valueMappingSelectedType,
  valueMappings,
} from '$lib/stores';
import { attributeRow, installFakeNative } from '$lib/testing/fake_native';
import MappingPage from './MappingPage.svelte';

const mapping = (id: string, tipoPropriedade: string, valorNovo: string): ValueMapping => ({
  id,
  tipoPropriedade,
  valorOriginal: id,
  valorNovo,
  needsReview: false,
});

const shownText = () => document.querySelector('[data-testid="mapping-shown"]')?.textContent?.trim();

beforeEach(async () => {
  setLocale('pt');
  await page.viewport(1200, 800);
  propertiesCount.set(3);
});

afterEach(() => {
  setTransport(null);
  notifications.clear();
  resetStores();
  pageCommand.set(null);
});

describe('the mapping page', () => {
  test('turns the pending filter off once nothing is pending', async () => {
    valueMappings.set([
      mapping('1', 'PenColor', ''),
      mapping('2', 'PenColor', '2'),
      mapping('3', 'Length', '3'),
    ]);
    render(MappingPage);
    await page.getByRole('checkbox', { name: 'A rever (1)' }).click();
    await expect.poll(shownText).toBe('1 / 3');
    valueMappings.update((list) => list.map((m) => ({ ...m, valorNovo: m.id })));
    await expect.poll(shownText).toBe('3 / 3');
    expect(document.querySelector('[data-testid="mapping-only-pending"]')).toBeNull();
    // A new pending mapping does not bring the filter back by itself.
    valueMappings.update((list) => [...list, mapping('4', 'Material', '')]);
    await expect.element(page.getByRole('checkbox', { name: 'A rever (1)' })).not.toBeChecked();
    expect(shownText()).toBe('4 / 4');
  });

  test('drops a type filter whose mappings are gone', async () => {
    valueMappings.set([mapping('1', 'PenColor', '1'), mapping('2', 'Profile', '2')]);
    valueMappingSelectedType.set('Profile');
    render(MappingPage);
    await expect.poll(shownText).toBe('1 / 2');
    valueMappings.set([mapping('1', 'PenColor', '1')]);
    await expect.poll(shownText).toBe('1 / 1');
    expect(get(valueMappingSelectedType)).toBe('');
  });

  test('takes the menu’s regenerate command and clears it', async () => {
    const native = installFakeNative();
    native.handle('preview_regenerate_value_mappings', () => ({
      added: [],
      kept: [],
      orphaned: [mapping('9', 'Profile', '9')],
    }));
    valueMappings.set([mapping('1', 'PenColor', '1')]);
    pageCommand.set({ id: 'regenerate_mappings' });
    render(MappingPage);
    await expect.element(page.getByTestId('mapping-diff-orphans')).toBeVisible();
    expect(get(pageCommand)).toBeNull();
    expect(native.calls.filter((name) => name === 'preview_regenerate_value_mappings')).toHaveLength(1);
  });

  test('gives the focus to the next row once a value chosen in the list to review leaves it', async () => {
    const native = installFakeNative();
    native.handle('update_value_mapping', () => null);
    typeMappings.set([{ id: 't', tipoPropriedade: 'Profile', tipoAtributo: 'Profiles' }]);
    newAttributes.set([attributeRow('Profiles', '7', 'Perfil 7'), attributeRow('Profiles', '8', 'Perfil 8')]);
    valueMappings.set([
      mapping('1', 'Profile', ''),
      mapping('2', 'Profile', '7'),
      mapping('3', 'Profile', ''),
      mapping('4', 'Profile', ''),
    ]);
    render(MappingPage);
    await page.getByRole('checkbox', { name: 'A rever (3)' }).click();
    await expect.poll(shownText).toBe('3 / 4');

    const choice = (id: string) => page.getByRole('combobox', { name: `Valor novo: Perfil ${id}` });
    // As a user would: the choice reached for holds every option.
    const choose = async (id: string, value: string) => {
      choice(id).element().focus();
      await userEvent.selectOptions(choice(id), value);
    };
    await choose('1', '8');
    await expect.poll(shownText).toBe('2 / 4');
    await expect.element(choice('3')).toHaveFocus();

    // The last row to review: the focus goes to the one before it, now the last.
    await choose('4', '7');
    await expect.poll(shownText).toBe('1 / 4');
    await expect.element(choice('3')).toHaveFocus();
    expect(native.argsOf('update_value_mapping')).toEqual([
      { id: '1', valorNovo: '8' },
      { id: '4', valorNovo: '7' },
    ]);
  });

  test('gives the focus back to the regenerate button when its dialog is closed with Escape or applied, or when nothing changes', async () => {
    const native = installFakeNative();
    native.handle('preview_regenerate_value_mappings', () => ({
      added: [mapping('9', 'Profile', '9')],
      kept: [],
      orphaned: [],
    }));
    valueMappings.set([mapping('1', 'PenColor', '1')]);
    render(MappingPage);
    await userEvent.click(page.getByTestId('mapping-regenerate'));
    await expect.element(page.getByRole('dialog')).toBeVisible();
    await userEvent.keyboard('{Escape}');
    await expect.poll(() => document.querySelector('[data-testid="dialog"]')).toBeNull();
    await expect.element(page.getByTestId('mapping-regenerate')).toHaveFocus();
    expect(native.calls).not.toContain('apply_regenerate_value_mappings');

    // And once a regeneration has been applied.
    native.handle('apply_regenerate_value_mappings', () => [
      mapping('1', 'PenColor', '1'),
      mapping('9', 'Profile', '9'),
    ]);
    await userEvent.click(page.getByTestId('mapping-regenerate'));
    await userEvent.click(page.getByRole('button', { name: 'Aplicar' }));
    await expect.poll(shownText).toBe('2 / 2');
    await expect.element(page.getByTestId('mapping-regenerate')).toHaveFocus();

    // And when there is nothing to regenerate, so no dialog opens.
    native.handle('preview_regenerate_value_mappings', () => ({ added: [], kept: [], orphaned: [] }));
    await userEvent.click(page.getByTestId('mapping-regenerate'));
    await expect
      .poll(() => get(notifications).map((n) => n.message))
      .toContain('Não há alterações a aplicar — a biblioteca não mudou.');
    await expect.element(page.getByTestId('mapping-regenerate')).toHaveFocus();
  });
});

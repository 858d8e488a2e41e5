import { render } from '@testing-library/svelte';
import { describe, expect, test, vi } from 'vitest';
import { page, userEvent } from 'vitest/browser';
import type { Attribute, TypeMapping } from '$lib/api/records';
import { setLocale } from '$lib/i18n';
import ReplaceBar from './ReplaceBar.svelte';

const pen = (index: string, description: string, r: number): Attribute => ({
  id: index,
  type: 'Pens',
  index,
  description,
  color: { r, g: 0, b: 0 },
  in_use: false,
});
const PENS = [pen('1', 'Fina', 200), pen('7', 'Grossa', 10), { ...pen('7', 'Reboco', 0), type: 'Surfaces' }];
const PEN_MAPPING: TypeMapping[] = [{ id: 'm', tipoPropriedade: 'PenColor', tipoAtributo: 'Pens' }];

function bar(
  props: Partial<{
    typeFilter: string;
    selectedType: string | null;
    mixed: boolean;
    mappings: TypeMapping[];
    selectedCount: number;
    total: number;
  }> = {},
) {
  const onreplaceselected = vi.fn();
  const onreplaceall = vi.fn();
  render(ReplaceBar, {
    typeFilter: '',
    selectedType: null,
    mixed: false,
    mappings: PEN_MAPPING,
    attributes: PENS,
    selectedCount: 2,
    total: 12345,
    busy: false,
    onreplaceselected,
    onreplaceall,
    ...props,
  });
  return { onreplaceselected, onreplaceall };
}

const selectedButton = () => page.getByTestId('replace-selected');
const allButton = () => page.getByTestId('replace-all');

describe('the replace bar', () => {
  test('warns about mixed types and disables both buttons', async () => {
    bar({ mixed: true });
    await expect
      .element(page.getByTestId('replace-warning'))
      .toHaveTextContent('A selecção tem tipos diferentes');
    await expect.element(selectedButton()).toBeDisabled();
    await expect.element(allButton()).toBeDisabled();
  });

  test('asks for a type mapping of an attribute type that has none', async () => {
    bar({ typeFilter: 'PenColor', mappings: [] });
    await expect
      .element(page.getByTestId('replace-warning'))
      .toHaveTextContent('ainda não tem tipo de atributo');
    expect(document.querySelector('select, input')).toBeNull();
  });

  test("offers the new pens by index and description, with the chosen pen's colour", async () => {
    const { onreplaceselected, onreplaceall } = bar({ typeFilter: 'PenColor' });
    const choice = page.getByRole('combobox');
    const options = [...document.querySelectorAll('option')].map((o) => [o.value, o.textContent]);
    expect(options).toEqual([
      ['', 'Escolher valor…'],
      ['1', '1 | Fina'],
      ['7', '7 | Grossa'],
    ]);
    await expect.element(selectedButton()).toBeDisabled();
    expect(document.querySelector('[data-testid="replace-bar"] [title="7 | Grossa"]')).toBeNull();

    await userEvent.selectOptions(choice, '7');
    await expect.element(page.getByTitle('7 | Grossa')).toBeVisible();
    await expect.element(selectedButton()).toBeEnabled();
    await selectedButton().click();
    await allButton().click();
    expect(onreplaceselected).toHaveBeenCalledTimes(1);
    expect(onreplaceall).toHaveBeenCalledTimes(1);
  });

  test('offers true and false for a switch', async () => {
    bar({ selectedType: 'LightSwitch' });
    const options = [...document.querySelectorAll('option')].map((o) => [o.value, o.textContent]);
    expect(options).toEqual([
      ['', 'Escolher valor…'],
      ['true', 'True'],
      ['false', 'False'],
    ]);
  });

  test("takes typed text, counting the selection and the hits in the language's format", async () => {
    setLocale('en');
    try {
      bar({ selectedType: 'String' });
      await expect.element(selectedButton()).toHaveTextContent('Replace selected (2)');
      await expect.element(allButton()).toHaveTextContent('Replace all (12,345)');
      await expect.element(allButton()).toBeDisabled();
      await page.getByRole('textbox').fill('Betão');
      await expect.element(allButton()).toBeEnabled();
      await expect.element(selectedButton()).toBeEnabled();
    } finally {
      setLocale('pt');
    }
  });

  test('replaces every hit under a type filter with nothing selected, but not the selection', async () => {
    bar({ typeFilter: 'String', selectedCount: 0 });
    await page.getByRole('textbox').fill('x');
    await expect.element(allButton()).toBeEnabled();
    await expect.element(selectedButton()).toBeDisabled();
  });
});

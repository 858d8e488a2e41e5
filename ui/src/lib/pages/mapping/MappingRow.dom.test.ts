import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import type { Attribute, ValueMapping } from '$lib/api/records';
import { setLocale } from '$lib/i18n';
import MappingRow from './MappingRow.svelte';
import { familyByType, indexAttributes, type MappingLookups } from './rules';

const pen = (index: string, description: string, r: number): Attribute => ({
  id: `pen-${index}`,
  type: 'Pens',
  index,
  description,
  color: { r, g: 0, b: 0 },
  in_use: true,
});
const mapping = (tipoPropriedade: string, valorNovo: string, needsReview = false): ValueMapping => ({
  id: 'm1',
  tipoPropriedade,
  valorOriginal: '3',
  valorNovo,
  needsReview,
});

const FRESH = [pen('3', 'Fina', 10), pen('12', 'Grossa', 200), pen('13', 'Cotas', 30)];
const LOOKUPS: MappingLookups = {
  families: familyByType([
    { id: 't1', tipoPropriedade: 'PenColor', tipoAtributo: 'Pens' },
    { id: 't2', tipoPropriedade: 'Composite', tipoAtributo: 'Composites' },
  ]),
  original: indexAttributes([pen('3', 'Caneta fina', 90)]),
  fresh: indexAttributes(FRESH),
};

function show(row: ValueMapping, onedit = vi.fn(async () => true)) {
  const { container } = render(MappingRow, { mapping: row, lookups: LOOKUPS, typeLabel: 'Caneta', onedit });
  return { container, onedit, row: container.querySelector<HTMLElement>('[data-testid="mapping-row"]')! };
}

const optionTexts = (select: HTMLSelectElement) =>
  [...select.options].map((option) => option.textContent?.trim());

beforeEach(() => setLocale('pt'));

describe('a mapping row', () => {
  test('shows the type by its label, the original pen with its name and swatch, and the chosen pen', () => {
    const { container } = show(mapping('PenColor', '12'));
    expect(screen.getByText('Caneta').getAttribute('title')).toBe('PenColor');
    const original = screen.getByTestId('mapping-original');
    expect(original.textContent?.trim()).toBe('3 | Caneta fina');
    expect(original.parentElement?.getAttribute('title')).toBe('Caneta fina');
    // Two swatches: the original pen's colour and the chosen new pen's.
    const swatches = [...container.querySelectorAll<HTMLElement>('[style*="background"]')].map(
      (s) => s.style.background,
    );
    expect(swatches).toEqual(['rgb(90, 0, 0)', 'rgb(200, 0, 0)']);
    expect(screen.getByRole<HTMLSelectElement>('combobox').value).toBe('12');
  });

  test('fills its choice only when reached for, and stores the choice', async () => {
    const user = userEvent.setup();
    const { onedit } = show(mapping('PenColor', '12'));
    const choice = screen.getByRole<HTMLSelectElement>('combobox');
    expect(optionTexts(choice)).toEqual(['Escolher valor…', '12 | Grossa']);
    choice.focus();
    await vi.waitFor(() =>
      expect(optionTexts(choice)).toEqual(['Escolher valor…', '3 | Fina', '12 | Grossa', '13 | Cotas']),
    );
    await user.selectOptions(choice, '13');
    expect(onedit).toHaveBeenCalledWith('m1', '13');
    choice.blur();
    await vi.waitFor(() => expect(choice.options).toHaveLength(2));
  });

  test('shows the stored pen again when the choice is not stored', async () => {
    const user = userEvent.setup();
    show(
      mapping('PenColor', '12'),
      vi.fn(async () => false),
    );
    const choice = screen.getByRole<HTMLSelectElement>('combobox');
    choice.focus();
    await vi.waitFor(() => expect(choice.options).toHaveLength(4));
    await user.selectOptions(choice, '13');
    await vi.waitFor(() => expect(choice.value).toBe('12'));
  });

  test.each([
    [false, 'false'],
    [true, 'true'],
  ])(
    'keeps a value whose pen is gone as the chosen option (review flag %s: pending %s)',
    async (review, pending) => {
      const { row } = show(mapping('PenColor', '40', review));
      const choice = screen.getByRole<HTMLSelectElement>('combobox');
      expect(choice.value).toBe('40');
      expect(choice.selectedOptions[0].textContent?.trim()).toBe('40 · deixou de existir');
      expect(row.dataset.pending).toBe(pending);
      choice.focus();
      await vi.waitFor(() => expect(choice.options).toHaveLength(5));
      expect(choice.value).toBe('40');
    },
  );

  test('an empty value is pending and chooses nothing', () => {
    const { row } = show(mapping('PenColor', ''));
    expect(row.dataset.pending).toBe('true');
    expect(screen.getByRole<HTMLSelectElement>('combobox').value).toBe('');
  });

  test('takes a typed value where the family has no new attributes, and shows the stored one after a refusal', async () => {
    const user = userEvent.setup();
    const onedit = vi.fn(async () => false);
    show(mapping('Composite', '7'), onedit);
    expect(screen.queryByRole('combobox')).toBeNull();
    const field = screen.getByRole<HTMLInputElement>('textbox');
    expect(field.value).toBe('7');
    await user.clear(field);
    await user.type(field, 'abc{Enter}');
    expect(onedit).toHaveBeenCalledWith('m1', 'abc');
    await vi.waitFor(() => expect(field.value).toBe('7'));
  });

  test('gives a plain original value its whole text as tooltip, however long', () => {
    const long = 'y'.repeat(3000);
    show({ ...mapping('String', long), valorOriginal: long });
    expect(screen.getByTestId('mapping-original').parentElement?.getAttribute('title')).toBe(long);
  });
});

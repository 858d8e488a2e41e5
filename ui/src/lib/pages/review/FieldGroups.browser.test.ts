import { render } from '@testing-library/svelte';
import { beforeEach, describe, expect, test } from 'vitest';
import { page, userEvent } from 'vitest/browser';
import type { Attribute, FieldDescriptor, FieldType } from '$lib/api/records';
import { setLocale } from '$lib/i18n';
import FieldGroups from './FieldGroups.svelte';

const field = (
  key: string,
  label: string,
  fieldType: FieldType,
  value: string,
  group: string | null = null,
  groupParam: string | null = null,
): FieldDescriptor => ({
  key,
  label: `review.fields.${label}`,
  labelParam: null,
  hint: null,
  group,
  groupParam,
  fieldType,
  value,
});

const pens = new Map<number, Attribute>([
  [
    3,
    { id: 'p3', type: 'Pens', index: '3', description: 'Azul', color: { r: 0, g: 0, b: 255 }, in_use: false },
  ],
]);

// The groups with a native side that stores a value unless it is told to refuse it.
function setup(fields: FieldDescriptor[], refuse = false) {
  const sent: string[] = [];
  render(FieldGroups, {
    fields,
    pens,
    refChoices: () => [
      { value: '2', label: '2 · Betão' },
      { value: '3', label: '3 · Tijolo' },
    ],
    onchange: async (key: string, value: string) => {
      sent.push(`${key}=${value}`);
      return !refuse;
    },
  });
  return sent;
}

beforeEach(async () => {
  setLocale('pt');
  await page.viewport(1200, 800);
});

describe('the field editors', () => {
  test('send each field’s value as text, by its type', async () => {
    const sent = setup([
      field(
        'Flags#0',
        'fillUse',
        { type: 'flags', options: ['ScaledFill', 'SectionFill'], allowEmpty: true },
        'ScaledFill',
      ),
      field('Collision#0', 'collisionDetection', { type: 'bool' }, 'false'),
      field(
        'CutFillOrientation#0',
        'cutFillOrientation',
        {
          type: 'enum',
          options: [
            'BuildingMaterialProjectOrigin',
            'BuildingMaterialProjectOrigin|BuildingMaterialFitToSkin',
          ],
        },
        'BuildingMaterialProjectOrigin',
      ),
      field('FillIndex#0', 'surfaceFill', { type: 'ref', kind: 'Fills', allowNone: false }, '9'),
      field('Density#0', 'density', { type: 'float', unit: 'kg/m³' }, '2400'),
      field(
        'ProfileType#0',
        'profileType',
        {
          type: 'bitmask',
          options: [
            [1, 'ProfileWall'],
            [2, 'ProfileColumn'],
          ],
        },
        'ProfileWall|ProfileColumn',
      ),
      field('Stamp#0', 'stampName', { type: 'readOnly' }, ''),
    ]);
    await userEvent.click(page.getByRole('checkbox', { name: 'Tramas de corte' }));
    await userEvent.click(page.getByRole('checkbox', { name: 'Trama à escala' }));
    await userEvent.click(page.getByRole('checkbox', { name: 'Participa na detecção de colisões' }));
    await userEvent.selectOptions(
      page.getByRole('combobox', { name: 'Orientação da trama de corte' }),
      'Ajustada à camada',
    );
    // A reference to a fill that is gone is offered as it is, marked.
    const fill = page.getByRole('combobox', { name: 'Trama vectorial' });
    await expect.element(fill).toHaveValue('9');
    expect([...(fill.element() as HTMLSelectElement).options].map((o) => o.text)).toEqual([
      '9 · deixou de existir',
      '2 · Betão',
      '3 · Tijolo',
    ]);
    await userEvent.selectOptions(fill, '3');
    const density = page.getByRole('spinbutton', { name: 'Densidade (kg/m³)' });
    await userEvent.fill(density, '1800.5');
    await userEvent.keyboard('{Enter}');
    expect(sent).toEqual([
      'Flags#0=ScaledFill|SectionFill',
      'Flags#0=',
      'Collision#0=true',
      'CutFillOrientation#0=BuildingMaterialProjectOrigin|BuildingMaterialFitToSkin',
      'FillIndex#0=3',
      'Density#0=1800.5',
    ]);
    await expect.element(page.getByText('Paredes, Pilares')).toBeVisible();
    await expect.element(page.getByText('–')).toBeVisible();
  });

  test('shows the stored value again when a change is refused, and a pen with its colour', async () => {
    setup([field('FillColor#0', 'surfaceFillPen', { type: 'pen', allowNone: true }, '3')], true);
    const pen = page.getByRole('spinbutton', { name: 'Caneta da trama vectorial' });
    await expect.element(page.getByTitle('Azul')).toBeVisible();
    await userEvent.fill(pen, '7');
    await userEvent.keyboard('{Enter}');
    await expect.element(pen).toHaveValue(3);
    expect(pen.element().getAttribute('min')).toBe('-1');
  });

  test('draws a combination’s layer blocks as one matrix with one header row, layer 1 shown only', async () => {
    const block = (n: string, name: string, hidden: string, fixed: boolean): FieldDescriptor[] => [
      field(
        `LayerStatus#${n}/Hidden#0`,
        'hidden',
        fixed ? { type: 'readOnly' } : { type: 'bool' },
        hidden,
        'review.fields.layerStatus',
        name,
      ),
      field(
        `LayerStatus#${n}/ConnectionClassId#0`,
        'connectionClassIdShort',
        fixed ? { type: 'readOnly' } : { type: 'int' },
        '1',
        'review.fields.layerStatus',
        name,
      ),
    ];
    const sent = setup([
      ...block('0', '1 · ARCHICAD Layer', 'false', true),
      ...block('1', '4 · Paredes', 'true', false),
      ...block('added0', '30 · Paredes interiores', 'true', true),
    ]);
    expect(page.getByText('Oculta').elements()).toHaveLength(1);
    const fixed = page.getByRole('checkbox', { name: '1 · ARCHICAD Layer · Oculta' });
    await expect.element(fixed).toBeDisabled();
    await expect
      .element(page.getByRole('checkbox', { name: '30 · Paredes interiores · Oculta' }))
      .toBeDisabled();
    await userEvent.click(page.getByRole('checkbox', { name: '4 · Paredes · Oculta' }));
    expect(sent).toEqual(['LayerStatus#1/Hidden#0=false']);
  });
});

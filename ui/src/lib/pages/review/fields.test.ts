import { describe, expect, it } from 'vitest';
import type { Attribute, FieldDescriptor, FieldType, TypeMapping } from '../../api/records';
import { groupFields, pensByIndex, toggleFlag, unknownTypeMappings } from './fields';

const field = (
  key: string,
  fieldType: FieldType,
  group: string | null = null,
  groupParam: string | null = null,
): FieldDescriptor => ({
  key,
  label: `review.fields.${key}`,
  labelParam: null,
  hint: null,
  group,
  groupParam,
  fieldType,
  value: '',
});
const bool: FieldType = { type: 'bool' };
const int: FieldType = { type: 'int' };
const readOnly: FieldType = { type: 'readOnly' };
const pen: FieldType = { type: 'pen', allowNone: false };

describe('the groups of the detail panel', () => {
  it('runs equal group and parameter together and draws compact matrices with one header row', () => {
    const fields = [
      field('Flags#0', { type: 'flags', options: ['ScaledFill'], allowEmpty: true }),
      ...['Hidden', 'Locked'].map((e) =>
        field(`LayerStatus#0/${e}#0`, readOnly, 'review.fields.layerStatus', '1 · ARCHICAD Layer'),
      ),
      ...['Hidden', 'ConnectionClassId'].map((e) =>
        field(
          `LayerStatus#1/${e}#0`,
          e === 'Hidden' ? bool : int,
          'review.fields.layerStatus',
          '4 · Paredes',
        ),
      ),
      field('LayerStatus#added0/Hidden#0', readOnly, 'review.fields.layerStatus', '30 · Cópia'),
      field('Skin#0/FillThickness#0', { type: 'float', unit: 'm' }, 'review.fields.skin', '1'),
      field('Skin#0/EndFacePen#0', pen, 'review.fields.skin', '1'),
      field('Edge#0/Override#0', bool, 'review.fields.edgeOverride'),
      field('Edge#0/Count#0', int, 'review.fields.edgeOverride'),
      field('Zone#0/Visible#0', bool, 'review.fields.profileZone', '1'),
      field('Zone#0/Pen#0', pen, 'review.fields.profileZone', '1'),
    ];
    expect(
      groupFields(fields).map(
        (g) =>
          `${g.groupParam ?? g.group} ${g.fields.length}${g.matrix ? ' matrix' : ''}${g.header ? ' header' : ''}`,
      ),
    ).toEqual([
      'null 1',
      '1 · ARCHICAD Layer 2 matrix header',
      '4 · Paredes 2 matrix',
      '30 · Cópia 1 matrix',
      '1 2',
      'review.fields.edgeOverride 2 matrix',
      '1 2',
    ]);
  });

  it('draws no matrix without a heading', () => {
    expect(groupFields([field('A#0', bool), field('B#0', int)])[0].matrix).toBe(false);
  });
});

describe('flags', () => {
  const options = ['ScaledFill', 'SectionFill', 'DrawingFill'];
  it.each([
    ['', 'SectionFill', true, 'SectionFill'],
    ['DrawingFill', 'ScaledFill', true, 'ScaledFill|DrawingFill'],
    ['ScaledFill|DrawingFill', 'ScaledFill', false, 'DrawingFill'],
    ['DrawingFill', 'DrawingFill', false, ''],
    ['Odd|SectionFill', 'ScaledFill', true, 'ScaledFill|SectionFill|Odd'],
  ])('%s with %s set to %s gives %s', (value, option, on, expected) => {
    expect(toggleFlag(value, options, option, on)).toBe(expected);
  });
});

describe('property types without an automatic family', () => {
  const mapping = (tipoPropriedade: string): TypeMapping => ({
    id: tipoPropriedade,
    tipoPropriedade,
    tipoAtributo: '',
  });
  it('leaves out the plain types and the default table, whatever their case and blanks', () => {
    const types = [
      ' length ',
      'PenColor',
      'penCOLOR',
      'String',
      'Material',
      'Surface',
      'Composite',
      'Estilo',
      'LightSwitch',
    ];
    expect(unknownTypeMappings(types.map(mapping)).map((m) => m.tipoPropriedade)).toEqual([
      'Surface',
      'Composite',
      'Estilo',
    ]);
  });
});

describe('the pens by number', () => {
  const row = (id: string, type: string, index: string): Attribute => ({
    id,
    type,
    index,
    description: id,
    color: { r: 0, g: 0, b: 0 },
    in_use: false,
  });
  it('keeps only the pens, and the first row of a number that comes twice', () => {
    const pens = pensByIndex([
      row('a', 'Pens', '3'),
      row('b', 'Layer', '4'),
      row('c', 'Pens', '3'),
      row('d', 'Pens', '4'),
    ]);
    expect([...pens.keys()]).toEqual([3, 4]);
    expect(pens.get(3)?.id).toBe('a');
    expect(pens.get(4)?.id).toBe('d');
  });
});

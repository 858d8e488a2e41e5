import { describe, expect, it } from 'vitest';
import type { Attribute, SearchResult, TypeMapping } from '../../api/records';
import {
  allBoxState,
  attributeKindOf,
  attributeLookup,
  effectiveReplaceType,
  emptyResultsText,
  matchParts,
  needsAttributePicker,
  pageFromField,
  replaceButtons,
  replaceInput,
  replaceOptions,
  selectionFacts,
  toggleAll,
  totalPages,
  valueCell,
} from './rules';

const mapping = (tipoPropriedade: string, tipoAtributo: string): TypeMapping => ({
  id: tipoPropriedade,
  tipoPropriedade,
  tipoAtributo,
});
const MAPPINGS = [mapping('PenColor', 'Pens'), mapping('FillPattern', ''), mapping('Material', 'Surfaces')];

const attribute = (type: string, index: string, description: string, r = 0): Attribute => ({
  id: `${type}-${index}`,
  type,
  index,
  description,
  color: { r, g: 0, b: 0 },
  in_use: false,
});
const ATTRIBUTES = [
  attribute('Pens', '1', 'Fina', 10),
  attribute('Pens', '7', 'Grossa', 70),
  attribute('Surfaces', '7', 'Betão'),
  attribute('Layers', '7', 'Cotas'),
];

const result = (index: number, property_type: string, extra: Partial<SearchResult> = {}): SearchResult => ({
  index,
  meaning: `Obj/p${index}`,
  property_type,
  current_value: '1',
  match_start: 0,
  match_end: 3,
  ...extra,
});

describe('the type a replacement is made for', () => {
  it.each([
    ['the filter before the selection', 'String', 'PenColor', 'String'],
    ['the selection without a filter', '', 'PenColor', 'PenColor'],
    ['none without either', '', null, null],
  ])('is %s', (_, filter, selected, expected) => {
    expect(effectiveReplaceType(filter, selected)).toBe(expected);
  });

  it('takes the attribute family of the first mapping of the type, none when it names no family', () => {
    expect(attributeKindOf('PenColor', [...MAPPINGS, mapping('PenColor', 'Layers')])).toBe('Pens');
    expect(attributeKindOf('FillPattern', MAPPINGS)).toBeNull();
    expect(attributeKindOf('LineType', MAPPINGS)).toBeNull();
  });

  it('offers a choice of attributes only to attribute types that are mapped', () => {
    expect(needsAttributePicker('PenColor', MAPPINGS)).toBe(true);
    expect(needsAttributePicker('FillPattern', MAPPINGS)).toBe(false);
    // Mapped, but its values are not attributes.
    expect(needsAttributePicker('Length', [mapping('Length', 'Pens')])).toBe(false);
    expect(needsAttributePicker(null, MAPPINGS)).toBe(false);
  });

  it('offers the new attributes of the mapped family', () => {
    expect(replaceOptions('PenColor', MAPPINGS, ATTRIBUTES)?.map((a) => a.description)).toEqual([
      'Fina',
      'Grossa',
    ]);
    expect(replaceOptions('Material', MAPPINGS, ATTRIBUTES)?.map((a) => a.description)).toEqual(['Betão']);
    expect(replaceOptions('String', MAPPINGS, ATTRIBUTES)).toBeNull();
  });
});

describe('the replace bar', () => {
  const facts = (typeFilter: string, selectedType: string | null, mixed = false) => ({
    typeFilter,
    selectedType,
    mixed,
    mappings: MAPPINGS,
  });

  it.each([
    ['mixed types selected without a filter', facts('', null, true), 'mixedTypes'],
    ['mixed types under a filter', facts('PenColor', null, true), 'attribute'],
    ['an attribute type without a family', facts('FillPattern', null), 'mappingRequired'],
    ['an attribute type never mapped', facts('', 'LineType'), 'mappingRequired'],
    ['a mapped pen type', facts('PenColor', null), 'attribute'],
    ['a switch', facts('', 'LightSwitch'), 'boolean'],
    ['a boolean', facts('Boolean', null), 'boolean'],
    ['text', facts('String', null), 'text'],
    ['nothing chosen', facts('', null), 'text'],
  ] as const)('shows the input for %s', (_, given, input) => {
    expect(replaceInput(given)).toBe(input);
  });

  const buttons = (over: Partial<Parameters<typeof replaceButtons>[0]>) =>
    replaceButtons({
      typeFilter: '',
      selectedType: 'String',
      mixed: false,
      selectedCount: 2,
      total: 250,
      value: 'x',
      busy: false,
      ...over,
    });

  it.each([
    ['ready', {}, { selectedDisabled: false, allDisabled: false }],
    [
      'nothing selected, no filter',
      { selectedCount: 0, selectedType: null },
      { selectedDisabled: true, allDisabled: true },
    ],
    [
      'nothing selected under a filter',
      { selectedCount: 0, selectedType: null, typeFilter: 'String' },
      { selectedDisabled: true, allDisabled: false },
    ],
    ['no value', { value: '' }, { selectedDisabled: true, allDisabled: true }],
    [
      'mixed types, no filter',
      { mixed: true, selectedType: null },
      { selectedDisabled: true, allDisabled: true },
    ],
    [
      'mixed types under a filter',
      { mixed: true, selectedType: null, typeFilter: 'String' },
      { selectedDisabled: false, allDisabled: false },
    ],
    ['no hits', { total: 0 }, { selectedDisabled: false, allDisabled: true }],
    ['a replace running', { busy: true }, { selectedDisabled: true, allDisabled: true }],
  ])('enables its buttons when %s', (_, over, expected) => {
    expect(buttons(over)).toEqual(expected);
  });
});

describe('paging', () => {
  it.each([
    [0, 1],
    [1, 1],
    [100, 1],
    [101, 2],
    [250, 3],
  ])('shows %i hits on %i pages', (total, pages) => {
    expect(totalPages(total)).toBe(pages);
  });

  it.each([
    ['1', 0],
    ['3', 2],
    [' 2 ', 1],
    ['4', null],
    ['0', null],
    ['2.5', null],
    ['-1', null],
    ['dois', null],
    ['', null],
  ])('reads the page field %j of 250 hits as %j', (text, page) => {
    expect(pageFromField(text, 250)).toBe(page);
  });
});

describe('the selection', () => {
  const rows = [result(4, 'PenColor'), result(9, 'String'), result(12, 'PenColor')];

  it('shows the select-all box checked, half-checked or empty', () => {
    expect(allBoxState(rows, new Set())).toBe('none');
    expect(allBoxState(rows, new Set([9]))).toBe('some');
    expect(allBoxState(rows, new Set([4, 9, 12]))).toBe('all');
    expect(allBoxState([], new Set())).toBe('none');
  });

  it('selects the whole page, or empties the selection when all are selected', () => {
    expect([...toggleAll(rows, new Set([9]))]).toEqual([4, 9, 12]);
    expect([...toggleAll(rows, new Set([4, 9, 12]))]).toEqual([]);
  });

  it.each([
    ['nothing', [], { type: null, mixed: false }],
    ['one type', [4, 12], { type: 'PenColor', mixed: false }],
    ['two types', [4, 9], { type: null, mixed: true }],
  ])('tells the type of %s selected', (_, indices, facts) => {
    expect(selectionFacts(rows, new Set(indices))).toEqual(facts);
  });
});

describe('a value cell', () => {
  const lookup = attributeLookup(ATTRIBUTES);

  it.each([
    ['a value mapping', 'value_mapping', 'regular'],
    ['a favourite', 'granular_favorite', 'favorite'],
    ['a manual replacement', 'granular_manual', 'manual'],
  ] as const)('is coloured for %s', (_, source, tone) => {
    expect(
      valueCell(result(1, 'String', { resolved_value: 'b', resolution_source: source }), MAPPINGS, lookup)
        .tone,
    ).toBe(tone);
  });

  it('shows a resolved pen with its description, colour and where it came from', () => {
    const cell = valueCell(
      result(1, 'PenColor', { current_value: '1', resolved_value: '7', resolution_source: 'value_mapping' }),
      MAPPINGS,
      lookup,
    );
    expect(cell).toEqual({
      text: '7 | Grossa',
      tooltip: '1 → 7 | Grossa',
      tone: 'regular',
      swatch: { r: 70, g: 0, b: 0 },
    });
  });

  it('looks the value up in the family of the type, without a swatch for other families', () => {
    const cell = valueCell(result(1, 'Material', { current_value: '7' }), MAPPINGS, lookup);
    expect(cell).toEqual({ text: '7 | Betão', tooltip: '7 | Betão', tone: 'own', swatch: null });
  });

  it('shows the value alone when no attribute has it, or the type names none', () => {
    expect(valueCell(result(1, 'PenColor', { current_value: '99' }), MAPPINGS, lookup)).toEqual({
      text: '99',
      tooltip: null,
      tone: 'own',
      swatch: null,
    });
    expect(
      valueCell(
        result(1, 'String', { current_value: '7', resolved_value: '', resolution_source: 'granular_manual' }),
        MAPPINGS,
        lookup,
      ),
    ).toEqual({ text: '', tooltip: '7 → ', tone: 'manual', swatch: null });
  });
});

describe('the matched stretch of a meaning', () => {
  it.each([
    ['ASCII', 'Objects/Wall/Pen', 8, 12, ['Objects/', 'Wall', '/Pen']],
    ['after accents (bytes, not characters)', 'Portão/Cor', 8, 11, ['Portão/', 'Cor', '']],
    ['a whole meaning', 'abc', 0, 3, ['', 'abc', '']],
    ['past the end, cut at the end', 'İx', 0, 4, ['', 'İx', '']],
  ] as const)('marks %s', (_, meaning, start, end, parts) => {
    const found = matchParts(meaning, start, end);
    expect(found && [found.before, found.match, found.after]).toEqual(parts);
  });

  it.each([
    ['an empty range', 'abc', 1, 1],
    ['a range after the meaning', 'abc', 5, 6],
  ])('marks nothing for %s', (_, meaning, start, end) => {
    expect(matchParts(meaning, start, end)).toBeNull();
  });

  it('asks for a query when none is typed, even of blanks', () => {
    expect(emptyResultsText('   ')).toBe('search.noResultsHint');
    expect(emptyResultsText('wall')).toBe('search.noResults');
  });
});

import { describe, expect, it } from 'vitest';
import type { Attribute, TypeMapping, ValueMapping } from '$lib/api/records';
import {
  choiceOptions,
  familyByType,
  filterTypes,
  indexAttributes,
  isPending,
  originalText,
  pendingCount,
  rowFacts,
  makeTextsWhileIdle,
  rowFilter,
  rowsShown,
  searchTextOf,
  shownOptions,
  withStoredValue,
  type MappingLookups,
} from './rules';

let ids = 0;
const mapping = (
  tipoPropriedade: string,
  valorOriginal: string,
  valorNovo = '',
  needsReview = false,
): ValueMapping => ({
  id: `m${(ids += 1)}`,
  tipoPropriedade,
  valorOriginal,
  valorNovo,
  needsReview,
});
const attribute = (type: string, index: string, description: string): Attribute => ({
  id: `a${(ids += 1)}`,
  type,
  index,
  description,
  color: { r: 0, g: 0, b: 0 },
  in_use: false,
});
const typeMapping = (tipoPropriedade: string, tipoAtributo: string): TypeMapping => ({
  id: `t${(ids += 1)}`,
  tipoPropriedade,
  tipoAtributo,
});

function lookups(types: TypeMapping[], original: Attribute[], fresh: Attribute[]): MappingLookups {
  return {
    families: familyByType(types),
    original: indexAttributes(original),
    fresh: indexAttributes(fresh),
  };
}

const TEXTS = {
  selectValue: 'Escolher valor…',
  missingValue: (value: string) => `${value} · deixou de existir`,
};

describe('pending mappings', () => {
  it.each([
    ['PenColor', '', false, true],
    ['PenColor', '12', false, false],
    ['PenColor', '12', true, true],
    // The page offers attributes for two types that the generation maps to themselves.
    ['Composite', '', false, true],
    ['Composite', '4', false, false],
    ['Surface', '4', true, true],
    // Plain types are never pending, whatever their value or flag.
    ['Length', '', false, false],
    ['Length', '', true, false],
    // Types are exact: a lower-case variant is plain.
    ['pencolor', '', false, false],
  ])('%s with new value %j and review %s: pending %s', (type, value, review, pending) => {
    expect(isPending(mapping(type, '1', value, review))).toBe(pending);
  });

  it('counts them', () => {
    const list = [
      mapping('PenColor', '1'),
      mapping('PenColor', '2', '2'),
      mapping('Material', '3', '9', true),
    ];
    expect(pendingCount(list)).toBe(2);
  });
});

describe('the lookups of a row', () => {
  it('takes the family of the first type mapping of a type, and none from an empty label', () => {
    const families = familyByType([
      typeMapping('PenColor', 'Pens'),
      typeMapping('PenColor', 'Fills'),
      typeMapping('Material', ''),
      typeMapping('Material', 'Surfaces'),
    ]);
    expect(families.get('PenColor')).toBe('Pens');
    // The first mapping has no label: the type has no family, a later label notwithstanding.
    expect(families.has('Material')).toBe(false);
  });

  it('finds the first attribute of a family and index, and lists the family in list order', () => {
    const first = attribute('Fills', '5', 'Tijolo');
    const list = [
      attribute('Pens', '5', 'caneta 5'),
      first,
      attribute('Fills', '5', 'Outro com o mesmo índice'),
      attribute('Fills', '7', 'Betão'),
    ];
    const index = indexAttributes(list);
    expect(index.find('Fills', '5')).toBe(first);
    expect(index.find('Fills', '6')).toBeUndefined();
    expect(index.find('Surfaces', '5')).toBeUndefined();
    expect(index.all('Fills').map((row) => row.description)).toEqual([
      'Tijolo',
      'Outro com o mesmo índice',
      'Betão',
    ]);
    expect(index.all('Surfaces')).toEqual([]);
  });

  it('compares indices as texts, exactly', () => {
    const index = indexAttributes([attribute('Fills', '5', 'Tijolo')]);
    expect(index.find('Fills', ' 5')).toBeUndefined();
    expect(index.find('Fills', '05')).toBeUndefined();
  });

  const LOOKUPS = lookups(
    [typeMapping('PenColor', 'Pens'), typeMapping('Length', 'Pens'), typeMapping('Composite', 'Composites')],
    [attribute('Pens', '3', 'Caneta fina')],
    [attribute('Pens', '3', 'Fina'), attribute('Pens', '12', 'Grossa')],
  );

  it('gives an attribute-valued row its original, its chosen attribute and its choices', () => {
    const facts = rowFacts(mapping('PenColor', '3', '12'), LOOKUPS);
    expect(facts.family).toBe('Pens');
    expect(facts.original?.description).toBe('Caneta fina');
    expect(facts.chosen?.description).toBe('Grossa');
    expect(facts.choices.map((row) => row.index)).toEqual(['3', '12']);
  });

  it.each([
    // A plain type looks nothing up, even when a type mapping gives it a family.
    ['Length', '3'],
    // An attribute-valued type whose family has no new attributes takes a typed value.
    ['Composite', '3'],
    // An attribute-valued type without a type mapping has no family.
    ['FillPattern', '3'],
  ])('gives %s no choices', (type, value) => {
    const facts = rowFacts(mapping(type, value, value), LOOKUPS);
    expect(facts.choices).toEqual([]);
    expect(facts.original).toBeUndefined();
  });

  it('shows the original value with the attribute it names when there is one', () => {
    const found = attribute('Pens', '3', 'Caneta fina');
    expect(originalText(mapping('PenColor', '3'), found)).toBe('3 | Caneta fina');
    expect(originalText(mapping('PenColor', '4'), undefined)).toBe('4');
  });
});

describe('the options of a choice', () => {
  const choices = [attribute('Pens', '3', 'Fina'), attribute('Pens', '12', 'Grossa')];

  it('offers none chosen, then every new attribute by index and description', () => {
    expect(choiceOptions('12', choices, TEXTS)).toEqual([
      { value: '', label: 'Escolher valor…' },
      { value: '3', label: '3 | Fina' },
      { value: '12', label: '12 | Grossa' },
    ]);
  });

  it('keeps a stored value that no new attribute has any more, second, marked as gone', () => {
    expect(choiceOptions('40', choices, TEXTS).slice(0, 2)).toEqual([
      { value: '', label: 'Escolher valor…' },
      { value: '40', label: '40 · deixou de existir', missing: true },
    ]);
  });

  it('adds no gone value for an empty one', () => {
    expect(choiceOptions('', choices, TEXTS)).toHaveLength(3);
  });

  it('shows, while closed, what the full list would show as chosen', () => {
    for (const value of ['', '12', '40']) {
      const full = choiceOptions(value, choices, TEXTS);
      const closed = shownOptions(
        value,
        choices.find((choice) => choice.index === value),
        TEXTS,
      );
      expect(closed[0]).toEqual(full[0]);
      expect(closed.slice(1)).toEqual(full.filter((option) => option.value === value && value !== ''));
    }
  });
});

describe('the rows shown', () => {
  const pens = mapping('PenColor', '3', '');
  const pensDone = mapping('PenColor', '12', '12');
  const fill = mapping('FillPattern', '5', '41');
  const length = mapping('Length', '2.5', 'ABC');
  // No type mapping gives the type a family.
  const text = mapping('String', '5', '');
  const list = [pens, pensDone, fill, length, text];
  const LOOKUPS = lookups(
    [typeMapping('PenColor', 'Pens'), typeMapping('FillPattern', 'Fills'), typeMapping('Length', 'Fills')],
    [
      attribute('Pens', '3', 'Caneta Fina'),
      attribute('Fills', '5', 'Tijolo'),
      attribute('Fills', '2.5', 'Escondido'),
    ],
    [],
  );
  const labels: Record<string, string> = { PenColor: 'Caneta', FillPattern: 'Trama', Length: 'Comprimento' };
  const textOf = searchTextOf(LOOKUPS, (type) => labels[type] ?? type);
  const shown = (filter: Partial<{ type: string; search: string; onlyPending: boolean }>) =>
    rowsShown(list, { type: '', search: '', onlyPending: false, ...filter }, textOf);

  it.each([
    ['no filter', {}, [pens, pensDone, fill, length, text]],
    ['a type', { type: 'PenColor' }, [pens, pensDone]],
    ['pending only', { onlyPending: true }, [pens]],
    ['a type and pending', { type: 'FillPattern', onlyPending: true }, []],
    ['the original value', { search: '2.5' }, [length]],
    ['the new value, in any case', { search: 'abc' }, [length]],
    ['the raw type', { search: 'fillpat' }, [fill]],
    ['the type label', { search: 'CANETA' }, [pens, pensDone]],
    ['the original attribute', { search: 'tijolo' }, [fill]],
    ['the original attribute of a pen', { search: 'fina' }, [pens]],
    // A plain type mapped to a family names its attributes by index too.
    ['the original attribute of a plain type with a family', { search: 'escondido' }, [length]],
    // Without a family a value names no attribute, even where it is an index of one.
    ['no attribute of a type without a family', { search: 'tijolo' }, [fill]],
    ['a search with the type', { type: 'PenColor', search: '12' }, [pensDone]],
  ])('by %s', (_, filter, expected) => {
    expect(shown(filter)).toEqual(expected);
  });

  it('finds an edited mapping by its new value', () => {
    const edited = withStoredValue(list, pens.id, '77');
    const [row] = rowsShown(edited, { type: '', search: '77', onlyPending: false }, textOf);
    expect(row).toMatchObject({ id: pens.id, valorNovo: '77', needsReview: false });
  });

  it('lists the filter types once each, sorted by code units', () => {
    expect(filterTypes([...list, mapping('PenColor', '9'), mapping('Material', '1')])).toEqual([
      'FillPattern',
      'Length',
      'Material',
      'PenColor',
      'String',
    ]);
  });
});

describe('the filter of a page that searches at every keystroke', () => {
  const types = ['PenColor', 'FillPattern', 'Length'];
  const list = Array.from({ length: 60 }, (_, i) =>
    mapping(types[i % 3], String(i), i % 4 ? String(100 + i) : '', i % 7 === 0),
  );
  const LOOKUPS = lookups(
    [typeMapping('PenColor', 'Pens'), typeMapping('FillPattern', 'Fills')],
    list.map((m) =>
      attribute(
        m.tipoPropriedade === 'PenColor' ? 'Pens' : 'Fills',
        m.valorOriginal,
        `Nome ${m.valorOriginal}`,
      ),
    ),
    [],
  );
  const textOf = searchTextOf(LOOKUPS, (type) => type);
  const edited = withStoredValue(list, list[5].id, '');

  it('answers what the plain filter answers, whatever the order of searches', () => {
    const filter = rowFilter(textOf);
    const steps: [ValueMapping[], { type: string; search: string; onlyPending: boolean }][] = [
      [list, { type: '', search: '', onlyPending: false }],
      [list, { type: '', search: '1', onlyPending: false }],
      [list, { type: '', search: '10', onlyPending: false }],
      [list, { type: '', search: '105', onlyPending: false }],
      // Erased back to a shorter term: the rows the longer one dropped come back.
      [list, { type: '', search: '1', onlyPending: false }],
      [list, { type: 'PenColor', search: '1', onlyPending: false }],
      [list, { type: 'PenColor', search: '1', onlyPending: true }],
      [list, { type: '', search: 'NOME', onlyPending: true }],
      [list, { type: '', search: 'nome 2', onlyPending: false }],
      // The list changed under the same search: the new values are searched.
      [edited, { type: '', search: 'nome 2', onlyPending: false }],
      [edited, { type: '', search: '', onlyPending: true }],
      [list, { type: 'FillPattern', search: '', onlyPending: true }],
    ];
    for (const [mappings, step] of steps)
      expect(filter(mappings, step), JSON.stringify(step)).toEqual(rowsShown(mappings, step, textOf));
  });

  it('makes the texts in slices while idle, and stops when told', () => {
    const made: ValueMapping[] = [];
    const queued: ((deadline: { timeRemaining(): number }) => void)[] = [];
    const idle = (work: (deadline: { timeRemaining(): number }) => void) => {
      queued.push(work);
      return () => queued.splice(queued.indexOf(work), 1);
    };
    // Each slice has time for one batch only.
    const deadline = () => {
      let calls = 0;
      return { timeRemaining: () => (calls++ === 0 ? 5 : 0) };
    };
    const many = Array.from({ length: 2500 }, (_, i) => mapping('Length', String(i)));
    const stop = makeTextsWhileIdle(many, (m) => (made.push(m), ''), idle);
    queued.shift()!(deadline());
    expect(made).toHaveLength(1000);
    stop();
    expect(queued).toHaveLength(0);

    made.length = 0;
    makeTextsWhileIdle(many, (m) => (made.push(m), ''), idle);
    while (queued.length) queued.shift()!(deadline());
    expect(made).toEqual(many);
  });
});

describe('an edit', () => {
  it('stores the value on that mapping only, and clears its review flag', () => {
    const flagged = mapping('Material', '3', '9', true);
    const other = mapping('Material', '4', '', true);
    const after = withStoredValue([flagged, other], flagged.id, '10');
    expect(after[0]).toEqual({ ...flagged, valorNovo: '10', needsReview: false });
    expect(after[1]).toBe(other);
  });
});

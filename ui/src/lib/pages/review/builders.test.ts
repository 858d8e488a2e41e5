import { describe, expect, it } from 'vitest';
import type { AttributeFile, AttributeKind, AttributeRevision, XmlAttribute } from '../../api/records';
import {
  copyName,
  duplicateAttribute,
  removeCreated,
  renameAttribute,
  renumberAttribute,
  resetAttribute,
  setFieldValue,
  type RevisionResult,
} from './builders';
import { familyEntries, filterRows, kindRows } from './rows';

const attr = (kind: AttributeKind, index: number, name: string): XmlAttribute => ({
  kind,
  index,
  name,
  guid: `G-${index}`,
});

function fileOf(attributes: XmlAttribute[]): AttributeFile {
  return {
    pen_tables: [{ index: 1, name: 'Escritório', guid: 'P-1', pens: [] }],
    attributes,
    header: { mv: '1', sv: '2', platform_sign: '' },
    groups: [],
  };
}

const file = fileOf([
  attr('Layers', 1, 'ARCHICAD Layer'),
  attr('Layers', 4, 'Paredes'),
  attr('Layers', 5, 'Portas'),
  attr('Layers', 12, 'Cotas'),
  attr('Layers', 7, 'Mobiliário 12'),
  attr('Fills', 2, 'Betão'),
  attr('Fills', 3, 'Tijolo'),
  attr({ Other: 'Material' }, 1, 'Outro'),
]);

const empty = (): AttributeRevision => ({ edits: [], fields: [], created: [] });

function revisionOf(result: RevisionResult): AttributeRevision {
  if (!result.ok) throw new Error(`refused: ${result.reason}`);
  return result.revision;
}

const shown = (revision: AttributeRevision, key = 'Layers') =>
  kindRows(file, revision, key).map((row) => `${row.index} ${row.name}${row.edited ? ' *' : ''}`);

describe('renumbering and renaming', () => {
  it('exchanges indices with the attribute that holds the new one, and an edit back to the file disappears', () => {
    const swapped = revisionOf(renumberAttribute(file, empty(), 'Layers', 4, 5, null));
    expect(swapped.edits).toEqual([
      { kind: 'Layers', original: 4, index: 5, name: 'Paredes' },
      { kind: 'Layers', original: 5, index: 4, name: 'Portas' },
    ]);
    expect(shown(swapped)).toEqual([
      '1 ARCHICAD Layer',
      '4 Portas *',
      '5 Paredes *',
      '7 Mobiliário 12',
      '12 Cotas',
    ]);
    const back = revisionOf(renumberAttribute(file, swapped, 'Layers', 4, 4, null));
    expect(back.edits).toEqual([]);
  });

  it.each([
    ['not a whole number', 2.5, 4, 'invalidIndex'],
    ['zero', 0, 4, 'invalidIndex'],
    ['not a number', Number.NaN, 4, 'invalidIndex'],
    ['layer 1 itself', 9, 1, 'fixedAttribute'],
    ["layer 1's index for another layer", 1, 4, 'fixedAttribute'],
    ['a layer the file lacks', 9, 99, 'notFound'],
  ])('refuses a new index: %s', (_, index, original, reason) => {
    expect(renumberAttribute(file, empty(), 'Layers', original, index, null)).toEqual({ ok: false, reason });
  });

  it('keeps the edits of other kinds', () => {
    const fills = revisionOf(renumberAttribute(file, empty(), 'Fills', 2, 9, null));
    const both = revisionOf(renameAttribute(file, fills, 'Layers', 4, '  Paredes novas ', null));
    expect(both.edits).toEqual([
      { kind: 'Fills', original: 2, index: 9, name: 'Betão' },
      { kind: 'Layers', original: 4, index: 4, name: 'Paredes novas' },
    ]);
  });

  it.each([
    ['a blank name', '   ', 4, 'emptyName'],
    ['a name taken but for its case', 'PORTAS', 4, 'duplicateName'],
    ['a name taken but for blanks around it', ' cotas ', 4, 'duplicateName'],
    ['layer 1', 'Base', 1, 'fixedAttribute'],
  ])('refuses %s', (_, name, original, reason) => {
    expect(renameAttribute(file, empty(), 'Layers', original, name, null)).toEqual({ ok: false, reason });
  });

  it('lets a name differ from its own only in case', () => {
    expect(revisionOf(renameAttribute(file, empty(), 'Layers', 4, 'PAREDES', null)).edits[0].name).toBe(
      'PAREDES',
    );
  });
});

describe('copies', () => {
  const ids = () => {
    let n = 0;
    return { uuid: () => `AbCd-${++n}` };
  };

  it('names a copy with the first free suffix, at the highest index + 1', () => {
    expect(copyName(['Paredes'], 'Paredes', 'cópia')).toBe('Paredes (cópia)');
    expect(copyName(['Paredes', ' paredes (CÓPIA) '], 'Paredes', 'cópia')).toBe('Paredes (cópia 2)');
    expect(copyName(['Paredes (cópia)', 'Paredes (cópia 2)'], 'Paredes', 'cópia')).toBe('Paredes (cópia 3)');

    const row = kindRows(file, empty(), 'Layers')[1];
    const first = duplicateAttribute(file, empty(), 'Layers', row, 'cópia', ids());
    expect(first.created).toEqual({
      kind: 'Layers',
      id: 'abcd-1',
      source: 4,
      index: 13,
      name: 'Paredes (cópia)',
      guid: 'ABCD-2',
      fields: [],
    });
    const second = duplicateAttribute(file, first.revision, 'Layers', row, 'cópia', ids());
    expect([second.created.name, second.created.index]).toEqual(['Paredes (cópia 2)', 14]);
  });

  it("copies a file attribute's field edits, and a copy of a copy takes its fields and source", () => {
    const edited = setFieldValue(
      empty(),
      { kind: 'Fills', original: 2, createdId: null },
      'Flags#0',
      'SectionFill',
    );
    const row = kindRows(file, edited, 'Fills')[0];
    const copy = duplicateAttribute(file, edited, 'Fills', row, 'copy', ids());
    expect(copy.created.fields).toEqual([{ key: 'Flags#0', value: 'SectionFill' }]);
    const copyRow = kindRows(file, copy.revision, 'Fills').find((r) => r.createdId === copy.created.id)!;
    expect(copyRow).toMatchObject({ original: 2, index: 4, edited: true, fieldsEdited: true });
    const again = duplicateAttribute(file, copy.revision, 'Fills', copyRow, 'copy', ids());
    expect([again.created.source, again.created.name, again.created.fields]).toEqual([
      2,
      'Betão (copy) (copy)',
      [{ key: 'Flags#0', value: 'SectionFill' }],
    ]);
    // A created row is renumbered and renamed in its own entry, and removed by its id.
    const renamed = revisionOf(renameAttribute(file, copy.revision, 'Fills', 2, 'Pedra', copy.created.id));
    expect(renamed.created[0].name).toBe('Pedra');
    expect(renamed.edits).toEqual([]);
    expect(removeCreated(renamed, copy.created.id).created).toEqual([]);
  });

  it('a field value set again replaces the earlier one and goes last', () => {
    const row = { kind: 'Fills' as const, original: 2, createdId: null };
    let r = setFieldValue(empty(), row, 'Flags#0', 'A');
    r = setFieldValue(r, row, 'Percent#0', '50');
    r = setFieldValue(r, row, 'Flags#0', 'B');
    expect(r.fields.map((f) => `${f.key}=${f.value}`)).toEqual(['Percent#0=50', 'Flags#0=B']);
  });
});

describe('reset', () => {
  it('brings back the index, the name and the fields, exchanging with whoever holds the index', () => {
    let r = revisionOf(renumberAttribute(file, empty(), 'Layers', 4, 20, null));
    r = revisionOf(renumberAttribute(file, r, 'Layers', 5, 4, null));
    r = revisionOf(renameAttribute(file, r, 'Layers', 4, 'Paredes novas', null));
    r = setFieldValue(r, { kind: 'Layers', original: 4, createdId: null }, 'Flags#0', 'Layer_Hidden');
    const reset = revisionOf(resetAttribute(file, r, 'Layers', 4));
    expect(reset.fields).toEqual([]);
    expect(shown(reset)).toEqual([
      '1 ARCHICAD Layer',
      '4 Paredes',
      '7 Mobiliário 12',
      '12 Cotas',
      '20 Portas *',
    ]);
  });

  it('is refused while another attribute has taken its name', () => {
    let r = revisionOf(renameAttribute(file, empty(), 'Layers', 4, 'Paredes velhas', null));
    r = revisionOf(renameAttribute(file, r, 'Layers', 5, 'paredes', null));
    expect(resetAttribute(file, r, 'Layers', 4)).toEqual({ ok: false, reason: 'duplicateName' });
    expect(resetAttribute(file, r, 'Layers', 99)).toEqual({ ok: false, reason: 'notFound' });
  });
});

describe('the family rows and counts', () => {
  it('filters by the index written out or by a part of the name', () => {
    const rows = kindRows(file, empty(), 'Layers');
    expect(filterRows(rows, '12', false).map((r) => r.name)).toEqual(['Mobiliário 12', 'Cotas']);
    expect(filterRows(rows, ' PAR ', false).map((r) => r.name)).toEqual(['Paredes']);
    expect(filterRows(rows, '', true)).toEqual([]);
  });

  it('lists the pens first, the kinds in their order and the others sorted, with distinct edited attributes', () => {
    let r = revisionOf(renumberAttribute(file, empty(), 'Layers', 4, 20, null));
    r = setFieldValue(r, { kind: 'Layers', original: 4, createdId: null }, 'Flags#0', 'Layer_Hidden');
    r = setFieldValue(r, { kind: 'Layers', original: 99, createdId: null }, 'Flags#0', 'Layer_Hidden');
    r = duplicateAttribute(file, r, 'Fills', kindRows(file, r, 'Fills')[0], 'cópia').revision;
    const slots = Array.from({ length: 255 }, (_, i) => (i === 2 ? 7 : i === 6 ? 3 : i + 1));
    const pens = { slots, edits: [{ table: 1, pen: 1, width: 0.2, color: null, description: null }] };
    expect(familyEntries(file, pens, r)).toEqual([
      { key: 'pens', count: 1, changed: 3 },
      { key: 'Layers', count: 5, changed: 1 },
      { key: 'Fills', count: 3, changed: 1 },
      { key: 'Other:Material', count: 1, changed: 0 },
    ]);
  });
});

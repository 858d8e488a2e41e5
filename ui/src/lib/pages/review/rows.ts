// The review page's view of the new attribute file: its families in a fixed order, the rows of
// one family as the stored revision makes them, the counts of the families list and the filter.

import {
  ATTRIBUTE_KIND_NAMES,
  type AttributeFile,
  type AttributeKind,
  type AttributeRevision,
  type PenRevision,
  type XmlAttribute,
} from '../../api/records';
import { penMoves, slotsFromRevision } from './pens';

/** The variant name of a named kind, "Other:" and the element name for an unknown one. */
export type KindKey = string;

export const PENS_TAB = 'pens';

const OTHER_PREFIX = 'Other:';

/** The families list's fixed order: the named kinds in their declared order, the pen tables apart. */
export const KIND_ORDER: readonly KindKey[] = ATTRIBUTE_KIND_NAMES.filter((kind) => kind !== 'PenTables');

export function kindKey(kind: AttributeKind): KindKey {
  return typeof kind === 'object' ? `${OTHER_PREFIX}${kind.Other}` : kind;
}

export function kindOfKey(key: KindKey): AttributeKind {
  return key.startsWith(OTHER_PREFIX) ? { Other: key.slice(OTHER_PREFIX.length) } : (key as AttributeKind);
}

export interface AttributeRow {
  /** The index in the file as loaded; a created attribute's source. */
  original: number;
  index: number;
  name: string;
  originalName: string;
  guid: string;
  kind: AttributeKind;
  /** It has an edit or field edits; always for a created attribute. */
  edited: boolean;
  createdId: string | null;
  fieldsEdited: boolean;
}

/** Layer 1, which Archicad keeps as it is. */
export function isFixedRow(row: Pick<AttributeRow, 'kind' | 'original' | 'createdId'>): boolean {
  return row.kind === 'Layers' && row.original === 1 && row.createdId === null;
}

export function sameRow(
  a: Pick<AttributeRow, 'original' | 'createdId'>,
  b: Pick<AttributeRow, 'original' | 'createdId'>,
): boolean {
  return a.createdId !== null || b.createdId !== null
    ? a.createdId === b.createdId
    : a.original === b.original;
}

// The file's attributes grouped by kind key, kept per file: a family of thousands of rows is
// grouped once, not at every keystroke.
const byKindCache = new WeakMap<AttributeFile, Map<KindKey, XmlAttribute[]>>();

export function attributesByKind(file: AttributeFile): Map<KindKey, XmlAttribute[]> {
  let grouped = byKindCache.get(file);
  if (!grouped) {
    grouped = new Map();
    for (const attribute of file.attributes) {
      if (attribute.kind === 'PenTables') continue;
      const key = kindKey(attribute.kind);
      const list = grouped.get(key);
      if (list) list.push(attribute);
      else grouped.set(key, [attribute]);
    }
    byKindCache.set(file, grouped);
  }
  return grouped;
}

/** The rows of one family, by index ascending (stable): the file's attributes, then the created ones. */
export function kindRows(file: AttributeFile, revision: AttributeRevision, key: KindKey): AttributeRow[] {
  const edits = new Map<number, { index: number; name: string }>();
  for (const edit of revision.edits) if (kindKey(edit.kind) === key) edits.set(edit.original, edit);
  const withFields = new Set<number>();
  for (const field of revision.fields) if (kindKey(field.kind) === key) withFields.add(field.original);
  const rows: AttributeRow[] = [];
  for (const attribute of attributesByKind(file).get(key) ?? []) {
    const edit = edits.get(attribute.index);
    const fieldsEdited = withFields.has(attribute.index);
    rows.push({
      original: attribute.index,
      index: edit?.index ?? attribute.index,
      name: edit?.name ?? attribute.name,
      originalName: attribute.name,
      guid: attribute.guid,
      kind: attribute.kind,
      edited: edit !== undefined || fieldsEdited,
      createdId: null,
      fieldsEdited,
    });
  }
  for (const created of revision.created) {
    if (kindKey(created.kind) !== key) continue;
    rows.push({
      original: created.source,
      index: created.index,
      name: created.name,
      originalName: created.name,
      guid: created.guid,
      kind: created.kind,
      edited: true,
      createdId: created.id,
      fieldsEdited: created.fields.length > 0,
    });
  }
  return rows.sort((a, b) => a.index - b.index);
}

/** The rows the table shows: only edited ones when asked, and those the filter names by index or name. */
export function filterRows(
  rows: readonly AttributeRow[],
  filter: string,
  onlyEdited: boolean,
): AttributeRow[] {
  const wanted = filter.trim().toLowerCase();
  return rows.filter(
    (row) =>
      (!onlyEdited || row.edited) &&
      (wanted === '' || String(row.index) === wanted || row.name.toLowerCase().includes(wanted)),
  );
}

export interface FamilyEntry {
  /** PENS_TAB or a kind key. */
  key: string;
  count: number;
  /** Moved and edited pens, or edited attributes. */
  changed: number;
}

/** The families list: the pens first, then every kind of the file in the fixed order, the others sorted. */
export function familyEntries(
  file: AttributeFile,
  pens: PenRevision,
  revision: AttributeRevision,
): FamilyEntry[] {
  const grouped = attributesByKind(file);
  const keys = [
    ...KIND_ORDER.filter((key) => grouped.has(key)),
    ...[...grouped.keys()].filter((key) => !KIND_ORDER.includes(key)).sort(),
  ];
  const changed = new Map<KindKey, Set<string>>();
  const mark = (key: KindKey, id: string) => {
    const set = changed.get(key) ?? new Set<string>();
    set.add(id);
    changed.set(key, set);
  };
  for (const edit of revision.edits) mark(kindKey(edit.kind), `file:${edit.original}`);
  for (const field of revision.fields) mark(kindKey(field.kind), `file:${field.original}`);
  // An edit of an attribute the file does not have shows no row, so it counts for nothing.
  for (const [key, ids] of changed) {
    const indices = new Set((grouped.get(key) ?? []).map((a) => `file:${a.index}`));
    for (const id of ids) if (!indices.has(id)) ids.delete(id);
  }
  const createdCount = new Map<KindKey, number>();
  for (const created of revision.created) {
    const key = kindKey(created.kind);
    mark(key, `created:${created.id}`);
    createdCount.set(key, (createdCount.get(key) ?? 0) + 1);
  }
  return [
    {
      key: PENS_TAB,
      count: file.pen_tables.length,
      changed: penMoves(slotsFromRevision(pens)).length + pens.edits.length,
    },
    ...keys.map((key) => ({
      key,
      count: (grouped.get(key)?.length ?? 0) + (createdCount.get(key) ?? 0),
      changed: changed.get(key)?.size ?? 0,
    })),
  ];
}

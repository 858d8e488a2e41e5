// The revision builders of the review page: each answers the whole new attribute revision for one
// change the user makes, or the reason the page refuses it before asking the native side.

import type { AttributeFile, AttributeKind, AttributeRevision, CreatedAttribute } from '../../api/records';
import { isFixedRow, kindKey, kindRows, sameRow, type AttributeRow } from './rows';

export type AttributeRefusal = 'invalidIndex' | 'fixedAttribute' | 'notFound' | 'emptyName' | 'duplicateName';
export type RevisionResult =
  { ok: true; revision: AttributeRevision } | { ok: false; reason: AttributeRefusal };

const refuse = (reason: AttributeRefusal): RevisionResult => ({ ok: false, reason });
const nameKey = (name: string) => name.trim().toLowerCase();

/**
 * The kind's edits rebuilt from its rows: one edit per file row whose index or name differs from
 * the file's, in row order, and each created attribute with its row's index and name. An edit
 * brought back to the file's index and name disappears.
 */
function rebuildKindEdits(
  revision: AttributeRevision,
  kind: AttributeKind,
  rows: readonly AttributeRow[],
): AttributeRevision {
  const key = kindKey(kind);
  const edits = revision.edits.filter((edit) => kindKey(edit.kind) !== key);
  for (const row of rows) {
    if (row.createdId !== null) continue;
    if (row.index !== row.original || row.name !== row.originalName)
      edits.push({ kind: row.kind, original: row.original, index: row.index, name: row.name });
  }
  const createdRows = new Map(
    rows.filter((row) => row.createdId !== null).map((row) => [row.createdId, row]),
  );
  const created = revision.created.map((attribute) => {
    const row = kindKey(attribute.kind) === key ? createdRows.get(attribute.id) : undefined;
    return row ? { ...attribute, index: row.index, name: row.name } : attribute;
  });
  return { ...revision, edits, created };
}

function rowsFor(file: AttributeFile, revision: AttributeRevision, kind: AttributeKind): AttributeRow[] {
  // Copies, since the builders change them.
  return kindRows(file, revision, kindKey(kind)).map((row) => ({ ...row }));
}

function findRow(rows: AttributeRow[], original: number, createdId: string | null): AttributeRow | undefined {
  return rows.find((row) => sameRow(row, { original, createdId }));
}

// A new index for a row; a row that holds it already takes the row's old index.
function renumberRows(rows: AttributeRow[], row: AttributeRow, index: number): AttributeRefusal | null {
  const holder = rows.find((other) => other !== row && other.index === index);
  if (holder) {
    if (isFixedRow(holder)) return 'fixedAttribute';
    holder.index = row.index;
  }
  row.index = index;
  return null;
}

export function renumberAttribute(
  file: AttributeFile,
  revision: AttributeRevision,
  kind: AttributeKind,
  original: number,
  index: number,
  createdId: string | null,
): RevisionResult {
  if (!Number.isInteger(index) || index < 1) return refuse('invalidIndex');
  if (isFixedRow({ kind, original, createdId })) return refuse('fixedAttribute');
  const rows = rowsFor(file, revision, kind);
  const row = findRow(rows, original, createdId);
  if (!row) return refuse('notFound');
  const refusal = renumberRows(rows, row, index);
  if (refusal) return refuse(refusal);
  return { ok: true, revision: rebuildKindEdits(revision, kind, rows) };
}

export function renameAttribute(
  file: AttributeFile,
  revision: AttributeRevision,
  kind: AttributeKind,
  original: number,
  name: string,
  createdId: string | null,
): RevisionResult {
  const trimmed = name.trim();
  if (trimmed === '') return refuse('emptyName');
  if (isFixedRow({ kind, original, createdId })) return refuse('fixedAttribute');
  const rows = rowsFor(file, revision, kind);
  const row = findRow(rows, original, createdId);
  if (!row) return refuse('notFound');
  if (rows.some((other) => other !== row && nameKey(other.name) === nameKey(trimmed)))
    return refuse('duplicateName');
  row.name = trimmed;
  return { ok: true, revision: rebuildKindEdits(revision, kind, rows) };
}

/** A file attribute back to its loaded index, name and fields. */
export function resetAttribute(
  file: AttributeFile,
  revision: AttributeRevision,
  kind: AttributeKind,
  original: number,
): RevisionResult {
  const rows = rowsFor(file, revision, kind);
  const row = findRow(rows, original, null);
  if (!row) return refuse('notFound');
  // Created rows count too: the native checks would refuse the clash with them the same way.
  if (rows.some((other) => other !== row && nameKey(other.name) === nameKey(row.originalName)))
    return refuse('duplicateName');
  row.name = row.originalName;
  const refusal = renumberRows(rows, row, row.original);
  if (refusal) return refuse(refusal);
  const rebuilt = rebuildKindEdits(revision, kind, rows);
  const key = kindKey(kind);
  return {
    ok: true,
    revision: {
      ...rebuilt,
      fields: rebuilt.fields.filter((f) => !(kindKey(f.kind) === key && f.original === original)),
    },
  };
}

/** The name of a copy: "name (suffix)", then "name (suffix 2)" and so on while the name is taken. */
export function copyName(existing: readonly string[], name: string, suffix: string): string {
  const taken = new Set(existing.map(nameKey));
  let candidate = `${name} (${suffix})`;
  for (let n = 2; taken.has(candidate.toLowerCase()); n += 1) candidate = `${name} (${suffix} ${n})`;
  return candidate;
}

export interface Ids {
  /** A random version-4 UUID. */
  uuid(): string;
}

const randomIds: Ids = { uuid: () => crypto.randomUUID() };

/** A copy of a row at the family's highest index + 1, appended to the created attributes. */
export function duplicateAttribute(
  file: AttributeFile,
  revision: AttributeRevision,
  kind: AttributeKind,
  row: AttributeRow,
  suffix: string,
  ids: Ids = randomIds,
): { ok: true; revision: AttributeRevision; created: CreatedAttribute } {
  const rows = kindRows(file, revision, kindKey(kind));
  const key = kindKey(kind);
  const source = row.createdId !== null ? revision.created.find((c) => c.id === row.createdId) : undefined;
  const fields = source
    ? source.fields.map((f) => ({ ...f }))
    : revision.fields
        .filter((f) => kindKey(f.kind) === key && f.original === row.original)
        .map((f) => ({ key: f.key, value: f.value }));
  const created: CreatedAttribute = {
    kind: row.kind,
    id: ids.uuid().toLowerCase(),
    source: source ? source.source : row.original,
    index: rows.reduce((highest, r) => Math.max(highest, r.index), 0) + 1,
    name: copyName(
      rows.map((r) => r.name),
      row.name,
      suffix,
    ),
    guid: ids.uuid().toUpperCase(),
    fields,
  };
  return { ok: true, revision: { ...revision, created: [...revision.created, created] }, created };
}

export function removeCreated(revision: AttributeRevision, id: string): AttributeRevision {
  return { ...revision, created: revision.created.filter((c) => c.id !== id) };
}

/** One field of a row set to a value, the edit appended after the others. */
export function setFieldValue(
  revision: AttributeRevision,
  row: Pick<AttributeRow, 'kind' | 'original' | 'createdId'>,
  key: string,
  value: string,
): AttributeRevision {
  if (row.createdId !== null) {
    return {
      ...revision,
      created: revision.created.map((c) =>
        c.id === row.createdId
          ? { ...c, fields: [...c.fields.filter((f) => f.key !== key), { key, value }] }
          : c,
      ),
    };
  }
  const rowKey = kindKey(row.kind);
  return {
    ...revision,
    fields: [
      ...revision.fields.filter(
        (f) => !(kindKey(f.kind) === rowKey && f.original === row.original && f.key === key),
      ),
      { kind: row.kind, original: row.original, key, value },
    ],
  };
}

// The search page's rules: what the replace bar offers for the rows chosen, when its buttons
// may act, how the page field and the selection behave, and how a value cell reads. Pure
// functions over the page's stores, so the page only arranges what they answer.

import type { Attribute, Color, SearchResult, TypeMapping } from '../../api/records';
import type { TextKey } from '../../i18n';
import { isMappableType } from '../../property_types';

export const PAGE_SIZE = 100;
/** The search waits this long after the last change of the query or the type filter. */
export const SEARCH_DELAY_MS = 400;

const BOOLEAN_TYPES: ReadonlySet<string> = new Set(['Boolean', 'LightSwitch']);

/** The type a replacement is made for: the filter's, else that of the rows selected. */
export function effectiveReplaceType(typeFilter: string, selectedType: string | null): string | null {
  if (typeFilter !== '') return typeFilter;
  return selectedType;
}

/** The attribute family a property type is mapped to; null when it has none. */
export function attributeKindOf(type: string, mappings: readonly TypeMapping[]): string | null {
  const mapping = mappings.find((m) => m.tipoPropriedade === type);
  return mapping && mapping.tipoAtributo !== '' ? mapping.tipoAtributo : null;
}

/** The family whose attributes a value of the type is replaced by; null when it takes a typed value. */
function pickerKind(type: string | null, mappings: readonly TypeMapping[]): string | null {
  return type !== null && isMappableType(type) ? attributeKindOf(type, mappings) : null;
}

export function needsAttributePicker(type: string | null, mappings: readonly TypeMapping[]): boolean {
  return pickerKind(type, mappings) !== null;
}

/** The new attributes a value of the type may be replaced by; null when the type takes a typed value. */
export function replaceOptions(
  type: string | null,
  mappings: readonly TypeMapping[],
  attributes: readonly Attribute[],
): Attribute[] | null {
  const kind = pickerKind(type, mappings);
  return kind === null ? null : attributes.filter((row) => row.type === kind);
}

export type ReplaceInput = 'mixedTypes' | 'mappingRequired' | 'attribute' | 'boolean' | 'text';

export interface ReplaceFacts {
  typeFilter: string;
  selectedType: string | null;
  mixed: boolean;
  mappings: readonly TypeMapping[];
}

/** Which value input the replace bar shows, in the order the checks are made. */
export function replaceInput(facts: ReplaceFacts): ReplaceInput {
  if (facts.typeFilter === '' && facts.mixed) return 'mixedTypes';
  const type = effectiveReplaceType(facts.typeFilter, facts.selectedType);
  if (type !== null && isMappableType(type))
    return attributeKindOf(type, facts.mappings) === null ? 'mappingRequired' : 'attribute';
  if (type !== null && BOOLEAN_TYPES.has(type)) return 'boolean';
  return 'text';
}

export interface ReplaceButtons {
  selectedDisabled: boolean;
  allDisabled: boolean;
}

export function replaceButtons(facts: {
  typeFilter: string;
  selectedType: string | null;
  mixed: boolean;
  selectedCount: number;
  total: number;
  value: string;
  /** A replace is running: a second cannot start until it ends. */
  busy: boolean;
}): ReplaceButtons {
  const noFilter = facts.typeFilter === '';
  return {
    selectedDisabled:
      facts.busy || facts.selectedCount === 0 || facts.value === '' || (noFilter && facts.mixed),
    allDisabled:
      facts.busy ||
      facts.total === 0 ||
      facts.value === '' ||
      effectiveReplaceType(facts.typeFilter, facts.selectedType) === null,
  };
}

export function totalPages(total: number): number {
  return Math.max(1, Math.ceil(total / PAGE_SIZE));
}

/** Whether a page number (from 0) can be gone to. */
export function isPage(page: number, total: number): boolean {
  return Number.isInteger(page) && page >= 0 && page < totalPages(total);
}

/**
 * The page field read on leaving it or on Enter: the page to go to (from 0), or null when the
 * text is not a page number and the field goes back to the current page.
 */
export function pageFromField(text: string, total: number): number | null {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return null;
  const number = Number(trimmed);
  return number >= 1 && number <= totalPages(total) ? number - 1 : null;
}

/** The text the page field shows for a page (from 0). */
export function pageFieldText(page: number): string {
  return String(page + 1);
}

// ---- Selection ------------------------------------------------------------------------------

export type AllBoxState = 'none' | 'some' | 'all';

export function allBoxState(rows: readonly SearchResult[], selected: ReadonlySet<number>): AllBoxState {
  let count = 0;
  for (const row of rows) if (selected.has(row.index)) count += 1;
  if (count === 0) return 'none';
  return count === rows.length ? 'all' : 'some';
}

/** The select-all box: every row of the page, or none when all are selected already. */
export function toggleAll(rows: readonly SearchResult[], selected: ReadonlySet<number>): Set<number> {
  if (rows.length > 0 && allBoxState(rows, selected) === 'all') return new Set();
  return new Set(rows.map((row) => row.index));
}

export interface SelectionFacts {
  /** The one property type of the selected rows, when they share one. */
  type: string | null;
  mixed: boolean;
}

/** What the selected rows of the page have in common; the replace value is emptied unless `type` is set. */
export function selectionFacts(rows: readonly SearchResult[], selected: ReadonlySet<number>): SelectionFacts {
  let type: string | null = null;
  for (const row of rows) {
    if (!selected.has(row.index)) continue;
    if (type === null) type = row.property_type;
    else if (type !== row.property_type) return { type: null, mixed: true };
  }
  return { type, mixed: false };
}

// ---- Result rows ----------------------------------------------------------------------------

export type ValueTone = 'regular' | 'favorite' | 'manual' | 'own';

export interface ValueCell {
  /** What the cell reads: the value, and " | " and the attribute's description when found. */
  text: string;
  tooltip: string | null;
  tone: ValueTone;
  /** The pen's colour, for a pen value that names a new pen. */
  swatch: Color | null;
}

const TONES: Readonly<Record<string, ValueTone>> = {
  value_mapping: 'regular',
  granular_favorite: 'favorite',
  granular_manual: 'manual',
};

/** The new attributes by family and index text, for the lookups of a page of results. */
export type AttributeLookup = ReadonlyMap<string, Attribute>;

const lookupKey = (kind: string, index: string) => `${kind}\u0000${index}`;

export function attributeLookup(attributes: readonly Attribute[]): AttributeLookup {
  const map = new Map<string, Attribute>();
  // The first row of an index wins, as a search through the list would find it.
  for (const row of attributes) {
    const key = lookupKey(row.type, row.index);
    if (!map.has(key)) map.set(key, row);
  }
  return map;
}

export function valueCell(
  row: SearchResult,
  mappings: readonly TypeMapping[],
  lookup: AttributeLookup,
): ValueCell {
  const resolved = row.resolved_value !== undefined;
  const shown = resolved ? (row.resolved_value as string) : row.current_value;
  const tone = row.resolution_source ? (TONES[row.resolution_source] ?? 'own') : 'own';
  const kind = pickerKind(row.property_type, mappings);
  const attribute = kind === null ? undefined : lookup.get(lookupKey(kind, shown));
  if (attribute) {
    const described = ` | ${attribute.description}`;
    return {
      text: shown + described,
      tooltip: (resolved ? `${row.current_value} → ${shown}` : row.current_value) + described,
      tone,
      swatch: row.property_type === 'PenColor' ? attribute.color : null,
    };
  }
  if (resolved) return { text: shown, tooltip: `${row.current_value} → ${shown}`, tone, swatch: null };
  return { text: row.current_value, tooltip: null, tone, swatch: null };
}

/** The label of an attribute offered as a replace value. */
export function optionLabel(attribute: Attribute): string {
  return `${attribute.index} | ${attribute.description}`;
}

/** The meaning cut around its match; the offsets count UTF-8 bytes of the (lower-cased) meaning. */
export interface MatchParts {
  before: string;
  match: string;
  after: string;
}

/**
 * The stretch of the meaning that matched. Offsets that do not fall on a character boundary of
 * the meaning as shown (lower-casing can change a character's length) are moved to the next
 * boundary; a range that is empty or out of the meaning marks nothing.
 */
export function matchParts(meaning: string, start: number, end: number): MatchParts | null {
  if (!(end > start) || start < 0) return null;
  let bytes = 0;
  let from = -1;
  let to = -1;
  let at = 0;
  for (const char of meaning) {
    if (from < 0 && bytes >= start) from = at;
    if (bytes >= end) {
      to = at;
      break;
    }
    const code = char.codePointAt(0) as number;
    bytes += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    at += char.length;
  }
  if (from < 0 && bytes >= start) from = at;
  // A lower-cased meaning can be longer than the meaning shown: the match then runs to its end.
  if (to < 0) to = at;
  if (from < 0 || to <= from) return null;
  return { before: meaning.slice(0, from), match: meaning.slice(from, to), after: meaning.slice(to) };
}

/** The line shown instead of the result table. */
export function emptyResultsText(query: string): TextKey {
  return query.trim() === '' ? 'search.noResultsHint' : 'search.noResults';
}

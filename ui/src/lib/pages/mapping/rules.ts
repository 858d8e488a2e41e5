// The mapping page's rules: which mappings are pending, which rows a filter shows, what each
// row looks up, and the options of a row's choice. The lookups are maps built once per change
// of their store, never searches per row: a large library has some 100,000 mappings.

import type { Attribute, TypeMapping, ValueMapping } from '$lib/api/records';
import { isAttributeValuedType } from '$lib/property_types';
import { distinctSorted } from '$lib/stores/format';

/** A mapping waits for the user when its type names attributes and it has no value, or a reload flagged it. */
export function isPending(mapping: ValueMapping): boolean {
  return isAttributeValuedType(mapping.tipoPropriedade) && (mapping.valorNovo === '' || mapping.needsReview);
}

export function pendingCount(mappings: readonly ValueMapping[]): number {
  let count = 0;
  for (const mapping of mappings) if (isPending(mapping)) count += 1;
  return count;
}

/**
 * The attribute family of each property type: the label of its first type mapping (a later
 * duplicate never replaces it), absent when that label is empty.
 */
export function familyByType(typeMappings: readonly TypeMapping[]): Map<string, string> {
  const families = new Map<string, string>();
  const seen = new Set<string>();
  for (const mapping of typeMappings) {
    if (seen.has(mapping.tipoPropriedade)) continue;
    seen.add(mapping.tipoPropriedade);
    if (mapping.tipoAtributo !== '') families.set(mapping.tipoPropriedade, mapping.tipoAtributo);
  }
  return families;
}

/** One side's attributes by family: the first row of each index, and every row in list order. */
export interface AttributeIndex {
  find(family: string, index: string): Attribute | undefined;
  /** The rows of a family in list order; empty for a family the side lacks. */
  all(family: string): readonly Attribute[];
}

const NONE: readonly Attribute[] = [];

export function indexAttributes(list: readonly Attribute[]): AttributeIndex {
  const byFamily = new Map<string, { byIndex: Map<string, Attribute>; rows: Attribute[] }>();
  for (const row of list) {
    let family = byFamily.get(row.type);
    if (!family) {
      family = { byIndex: new Map(), rows: [] };
      byFamily.set(row.type, family);
    }
    if (!family.byIndex.has(row.index)) family.byIndex.set(row.index, row);
    family.rows.push(row);
  }
  return {
    find: (family, index) => byFamily.get(family)?.byIndex.get(index),
    all: (family) => byFamily.get(family)?.rows ?? NONE,
  };
}

/** What the page looks up for its rows, built from the type mappings and the two attribute lists. */
export interface MappingLookups {
  families: ReadonlyMap<string, string>;
  original: AttributeIndex;
  fresh: AttributeIndex;
}

/** What one row shows beside its mapping. */
export interface RowFacts {
  family: string | undefined;
  original: Attribute | undefined;
  chosen: Attribute | undefined;
  /** The new attributes offered; empty when the row takes a typed value. */
  choices: readonly Attribute[];
}

export function rowFacts(mapping: ValueMapping, lookups: MappingLookups): RowFacts {
  const family = lookups.families.get(mapping.tipoPropriedade);
  if (family === undefined || !isAttributeValuedType(mapping.tipoPropriedade))
    return { family, original: undefined, chosen: undefined, choices: NONE };
  return {
    family,
    original: lookups.original.find(family, mapping.valorOriginal),
    chosen: lookups.fresh.find(family, mapping.valorNovo),
    choices: lookups.fresh.all(family),
  };
}

export interface ChoiceOption {
  value: string;
  label: string;
  /** The stored value names no new attribute any more. */
  missing?: boolean;
}

/**
 * The options of a row's choice: none chosen, the stored value when no new attribute has it
 * any more (so that the choice still shows what is stored), then every new attribute.
 */
export interface ChoiceTexts {
  selectValue: string;
  missingValue: (value: string) => string;
}

const attributeOption = (attribute: Attribute): ChoiceOption => ({
  value: attribute.index,
  label: `${attribute.index} | ${attribute.description}`,
});

/**
 * The options of a row's choice while it is not in use: none chosen and the stored value's
 * own option, which is all a closed choice shows. `chosen` is the new attribute of the value.
 */
export function shownOptions(
  valorNovo: string,
  chosen: Attribute | undefined,
  texts: ChoiceTexts,
): ChoiceOption[] {
  const none: ChoiceOption = { value: '', label: texts.selectValue };
  if (valorNovo === '') return [none];
  if (chosen) return [none, attributeOption(chosen)];
  return [none, { value: valorNovo, label: texts.missingValue(valorNovo), missing: true }];
}

export function choiceOptions(
  valorNovo: string,
  choices: readonly Attribute[],
  texts: ChoiceTexts,
): ChoiceOption[] {
  const options: ChoiceOption[] = [{ value: '', label: texts.selectValue }];
  if (valorNovo !== '' && !choices.some((choice) => choice.index === valorNovo))
    options.push({ value: valorNovo, label: texts.missingValue(valorNovo), missing: true });
  for (const choice of choices) options.push(attributeOption(choice));
  return options;
}

/** The text of the original value: with the attribute it names, when the type names attributes and it is found. */
export function originalText(mapping: ValueMapping, original: Attribute | undefined): string {
  return original ? `${mapping.valorOriginal} | ${original.description}` : mapping.valorOriginal;
}

export interface RowFilter {
  /** "" for every type. */
  type: string;
  search: string;
  onlyPending: boolean;
}

// Never typed into a single-line field, so no search text can match across two fields.
const FIELD_SEPARATOR = '\u0000';

/**
 * The lower-cased text a search looks in for a mapping: its values, its type, the type's label
 * and the description of the original attribute its value names, for every type with an
 * attribute family (a plain type mapped to a family names attributes by index too, although
 * its row shows no choice). Kept per mapping object for the lookups and labels it was made
 * with, so that a keystroke, or an edit that replaces one mapping, computes no text again for
 * the others.
 */
export function searchTextOf(
  lookups: MappingLookups,
  typeLabel: (type: string) => string,
): (mapping: ValueMapping) => string {
  const texts = new WeakMap<ValueMapping, string>();
  const labels = new Map<string, string>();
  return (mapping) => {
    let text = texts.get(mapping);
    if (text !== undefined) return text;
    const type = mapping.tipoPropriedade;
    let label = labels.get(type);
    if (label === undefined) {
      label = typeLabel(type);
      labels.set(type, label);
    }
    const family = lookups.families.get(type);
    const original =
      family !== undefined ? (lookups.original.find(family, mapping.valorOriginal)?.description ?? '') : '';
    text = [mapping.valorOriginal, mapping.valorNovo, type, label, original]
      .join(FIELD_SEPARATOR)
      .toLowerCase();
    texts.set(mapping, text);
    return text;
  };
}

/** The rows a filter shows, in list order; `textOf` gives a mapping's search text (`searchTextOf`). */
export function rowsShown(
  mappings: readonly ValueMapping[],
  filter: RowFilter,
  textOf: (mapping: ValueMapping) => string,
): ValueMapping[] {
  const term = filter.search.toLowerCase();
  const shown: ValueMapping[] = [];
  for (const mapping of mappings) {
    if (filter.type !== '' && mapping.tipoPropriedade !== filter.type) continue;
    if (filter.onlyPending && !isPending(mapping)) continue;
    if (term !== '' && !textOf(mapping).includes(term)) continue;
    shown.push(mapping);
  }
  return shown;
}

/**
 * `rowsShown` for a page that filters the same list again at every keystroke: the search texts
 * are taken once per list, and a search that only grows (another letter typed) looks only
 * among the rows the previous search showed, since a text holding the longer term holds the
 * shorter one too. Answers exactly what `rowsShown` answers.
 */
export function rowFilter(
  textOf: (mapping: ValueMapping) => string,
): (mappings: readonly ValueMapping[], filter: RowFilter) => ValueMapping[] {
  let textsList: readonly ValueMapping[] | null = null;
  let texts: string[] = [];
  let last: {
    mappings: readonly ValueMapping[];
    type: string;
    onlyPending: boolean;
    term: string;
    rows: number[];
  } | null = null;

  return (mappings, filter) => {
    const term = filter.search.toLowerCase();
    if (term !== '' && textsList !== mappings) {
      textsList = mappings;
      texts = mappings.map(textOf);
    }
    const narrowing =
      last !== null &&
      last.mappings === mappings &&
      last.type === filter.type &&
      last.onlyPending === filter.onlyPending &&
      term.includes(last.term);
    const rows: number[] = [];
    const consider = (i: number) => {
      const mapping = mappings[i];
      if (filter.type !== '' && mapping.tipoPropriedade !== filter.type) return;
      if (filter.onlyPending && !isPending(mapping)) return;
      if (term !== '' && !texts[i].includes(term)) return;
      rows.push(i);
    };
    if (narrowing && last) for (const i of last.rows) consider(i);
    else for (let i = 0; i < mappings.length; i += 1) consider(i);
    last = { mappings, type: filter.type, onlyPending: filter.onlyPending, term, rows };
    return rows.map((i) => mappings[i]);
  };
}

/**
 * Makes the search texts of a list while the page is idle, a slice at a time, so that the
 * first keystroke finds them made. Answers a function that stops it.
 */
export function makeTextsWhileIdle(
  mappings: readonly ValueMapping[],
  textOf: (mapping: ValueMapping) => string,
  idle: (work: (deadline: { timeRemaining(): number }) => void) => () => void,
): () => void {
  let at = 0;
  let stop = () => {};
  const slice = (deadline: { timeRemaining(): number }) => {
    while (at < mappings.length && deadline.timeRemaining() > 1) {
      const end = Math.min(at + 1000, mappings.length);
      for (; at < end; at += 1) textOf(mappings[at]);
    }
    if (at < mappings.length) stop = idle(slice);
  };
  stop = idle(slice);
  return () => stop();
}

/** The types of the filter: the distinct types of the mappings, sorted by code units. */
export function filterTypes(mappings: readonly ValueMapping[]): string[] {
  return distinctSorted(mappings.map((mapping) => mapping.tipoPropriedade));
}

/** The list after one mapping's value was stored: that mapping with the value and no review flag. */
export function withStoredValue(
  mappings: readonly ValueMapping[],
  id: string,
  valorNovo: string,
): ValueMapping[] {
  return mappings.map((mapping) =>
    mapping.id === id ? { ...mapping, valorNovo, needsReview: false } : mapping,
  );
}

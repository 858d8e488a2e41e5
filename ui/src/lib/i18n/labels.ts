// Texts for names that arrive as data: attribute kinds, property types, field options, statuses.
// Each shows the name itself when the table has no text for it, never a dotted key. Components
// pass their $t so that the text follows the language; modules may leave it out.

import { get } from 'svelte/store';
import { t, type TextFamily, type Translate } from './index';

/** The groups of texts that data-made names are looked up in. */
export const DATA_FAMILIES = {
  kinds: 'review.kinds',
  propertyTypes: 'propertyTypes',
  enums: 'review.enums',
  exportReasons: 'review.export.reason',
  matchStatuses: 'importFavorites.status',
  attributeRefusals: 'review.attributes.refusal',
  penRefusals: 'review.pens.refusal',
  stepStates: 'steps.state',
} as const satisfies Record<string, TextFamily>;

const OTHER_PREFIX = 'Other:';

/** An attribute kind as the native side writes it: a variant name, or {"Other": element name}. */
export type KindName = string | { Other: string };

const current = (): Translate => get(t);

/**
 * An attribute kind as the pages name it: a kind of the file, its kind key ("Other:" and an
 * element name), or "Pens" for the pens. Pen tables are shown as pens; an unknown kind by its
 * element name.
 */
export function kindLabel(kind: KindName, tr: Translate = current()): string {
  if (typeof kind === 'object') return kind.Other;
  if (kind.startsWith(OTHER_PREFIX)) return kind.slice(OTHER_PREFIX.length);
  return tr.in(DATA_FAMILIES.kinds, kind === 'PenTables' ? 'Pens' : kind);
}

export function propertyTypeLabel(type: string, tr: Translate = current()): string {
  return tr.in(DATA_FAMILIES.propertyTypes, type);
}

/** An option of an enum, flags or bit-mask field; options may hold "|", the keys use "_". */
export function enumLabel(option: string, tr: Translate = current()): string {
  const name = option.split('|').join('_');
  const text = tr.in(DATA_FAMILIES.enums, name);
  return text === name ? option : text;
}

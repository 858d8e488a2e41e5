// How the detail panel arranges an attribute's fields, the values its editors send, and the
// property types the review page asks the user to give a family.

import type { Attribute, FieldDescriptor, TypeMapping } from '../../api/records';
import { defaultAttributeType, isKnownPlainType } from '../../property_types';

export const LAYER_STATUS_PREFIX = 'LayerStatus#';
export const FLAG_SEPARATOR = '|';

export interface FieldGroup {
  /** The group's text key and its parameter; both null for the fields without a heading. */
  group: string | null;
  groupParam: string | null;
  fields: FieldDescriptor[];
  /** Drawn as one compact row of a matrix. */
  matrix: boolean;
  /** The first matrix group carries the header row with the field labels. */
  header: boolean;
}

function isMatrix(group: string | null, fields: readonly FieldDescriptor[]): boolean {
  if (group === null) return false;
  if (fields.every((f) => f.key.startsWith(LAYER_STATUS_PREFIX))) return true;
  const types = fields.map((f) => f.fieldType.type);
  return types.includes('bool') && types.every((type) => type === 'bool' || type === 'int');
}

/** The fields in runs of equal group and parameter, in their order. */
export function groupFields(fields: readonly FieldDescriptor[]): FieldGroup[] {
  const groups: FieldGroup[] = [];
  for (const field of fields) {
    const last = groups[groups.length - 1];
    if (last && last.group === field.group && last.groupParam === field.groupParam) last.fields.push(field);
    else
      groups.push({
        group: field.group,
        groupParam: field.groupParam,
        fields: [field],
        matrix: false,
        header: false,
      });
  }
  let headed = false;
  for (const group of groups) {
    group.matrix = isMatrix(group.group, group.fields);
    if (group.matrix && !headed) {
      group.header = true;
      headed = true;
    }
  }
  return groups;
}

/** A flags value with one option set or cleared, the options in their listed order. */
export function toggleFlag(value: string, options: readonly string[], option: string, on: boolean): string {
  const set = flagSet(value);
  if (on) set.add(option);
  else set.delete(option);
  const listed = options.filter((o) => set.has(o));
  const others = [...set].filter((o) => !options.includes(o));
  return [...listed, ...others].join(FLAG_SEPARATOR);
}

export function flagSet(value: string): Set<string> {
  return new Set(value.split(FLAG_SEPARATOR).filter((part) => part !== ''));
}

/** The pen rows of the new list by number, for the swatches of pen fields; the first row of a number wins. */
export function pensByIndex(attributes: readonly Attribute[]): Map<number, Attribute> {
  const out = new Map<number, Attribute>();
  for (const row of attributes) {
    const index = Number(row.index);
    if (row.type === 'Pens' && !out.has(index)) out.set(index, row);
  }
  return out;
}

/** The type mappings of property types that have no automatic family: neither plain nor in the default table. */
export function unknownTypeMappings(mappings: readonly TypeMapping[]): TypeMapping[] {
  return mappings.filter(
    (m) => !isKnownPlainType(m.tipoPropriedade) && defaultAttributeType(m.tipoPropriedade) === null,
  );
}

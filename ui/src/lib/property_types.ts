// The property types the pages treat apart. Each list is the front end's own: the native side
// keeps its own default table and generation rules, and the pages must not ask it for these.

/** Types whose values the search page replaces through an attribute picker. */
export const MAPPABLE_TYPES = [
  'PenColor',
  'FillPattern',
  'Profile',
  'LineType',
  'BuildingMaterial',
  'Material',
] as const;

/**
 * Types whose values name an attribute on the mapping page (a choice among new attributes):
 * the search page's six and two more, which the native generation maps to themselves.
 */
export const ATTRIBUTE_VALUED_TYPES = [...MAPPABLE_TYPES, 'Surface', 'Composite'] as const;

/** Types that never name an attribute, compared trimmed and in lower case. */
export const KNOWN_PLAIN_TYPES = [
  'Angle',
  'Boolean',
  'ColorRGB',
  'Integer',
  'Intensity',
  'Length',
  'LightSwitch',
  'RealNum',
  'String',
] as const;

/** The attribute family each default property type maps to, in the native default table's order. */
export const DEFAULT_TYPE_TABLE = [
  { propertyType: 'PenColor', attributeType: 'Pens' },
  { propertyType: 'FillPattern', attributeType: 'Fills' },
  { propertyType: 'LineType', attributeType: 'Line Types' },
  { propertyType: 'Material', attributeType: 'Surfaces' },
  { propertyType: 'BuildingMaterial', attributeType: 'Building Materials' },
  { propertyType: 'Profile', attributeType: 'Profiles' },
] as const;

const folded = (type: string): string => type.trim().toLowerCase();

const attributeValued: ReadonlySet<string> = new Set(ATTRIBUTE_VALUED_TYPES);
const mappable: ReadonlySet<string> = new Set(MAPPABLE_TYPES);
const plain: ReadonlySet<string> = new Set(KNOWN_PLAIN_TYPES.map(folded));

/** Exact comparison, as the mapping page compares a mapping's type. */
export function isAttributeValuedType(type: string): boolean {
  return attributeValued.has(type);
}

/** Exact comparison, as the search page compares its replace type. */
export function isMappableType(type: string): boolean {
  return mappable.has(type);
}

export function isKnownPlainType(type: string): boolean {
  return plain.has(folded(type));
}

/** The default table's attribute family of a type, trimmed and compared in lower case; null when it has none. */
export function defaultAttributeType(type: string): string | null {
  const key = folded(type);
  return DEFAULT_TYPE_TABLE.find((row) => row.propertyType.toLowerCase() === key)?.attributeType ?? null;
}

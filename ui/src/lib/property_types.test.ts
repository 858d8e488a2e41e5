import { describe, expect, test } from 'vitest';
import {
  ATTRIBUTE_VALUED_TYPES,
  defaultAttributeType,
  isAttributeValuedType,
  isKnownPlainType,
  isMappableType,
  MAPPABLE_TYPES,
} from './property_types';

describe('property types', () => {
  test('the mapping page takes two more types as attribute-valued than the search page', () => {
    expect(ATTRIBUTE_VALUED_TYPES.filter((type) => !isMappableType(type))).toEqual(['Surface', 'Composite']);
    expect(MAPPABLE_TYPES.every(isAttributeValuedType)).toBe(true);
    // Both compare exactly: a type in another case is a type of its own there.
    expect(isAttributeValuedType('pencolor')).toBe(false);
    expect(isMappableType('PenColor ')).toBe(false);
  });

  test('plain and default types are found trimmed and in any case', () => {
    const cases: [string, boolean, string | null][] = [
      ['Length', true, null],
      ['  realnum ', true, null],
      ['LIGHTSWITCH', true, null],
      ['pencolor ', false, 'Pens'],
      ['\tBuildingMaterial', false, 'Building Materials'],
      ['Material', false, 'Surfaces'],
      ['Surface', false, null],
      ['Layer', false, null],
    ];
    for (const [type, plain, family] of cases) {
      expect(isKnownPlainType(type), type).toBe(plain);
      expect(defaultAttributeType(type), type).toBe(family);
    }
  });
});

// How the program reads a property object of a generated library, and which values Archicad
// would refuse for their types (so that a test can retype them before an export).

import { fitsInt64, floatText, isNumber, writeJson } from './json_source.mjs';

// The classes Archicad checks a value against, by type, and how the blocking message names them.
export const CLASS_OF = {
  Boolean: 'boolean', LightSwitch: 'boolean', String: 'text',
  Integer: 'integer', Profile: 'integer', PenColor: 'integer', Material: 'integer', LineType: 'integer',
  FillPattern: 'integer', BuildingMaterial: 'integer',
  Angle: 'number', Length: 'number', RealNum: 'number', ColorRGB: 'number', Intensity: 'number',
};
export const LABEL = { boolean: 'booleano (true/false)', text: 'texto', integer: 'numero inteiro', number: 'numero' };

export const typeOf = (object) => (typeof object.get('type') === 'string' ? object.get('type') : 'unknown');

/** A property's value as the program loads it: its kind and its text form. */
export function loaded(object) {
  if (!object.has('value')) return { kind: 'text', text: '' };
  const v = object.get('value');
  if (v === null) return { kind: 'text', text: 'null' };
  if (typeof v === 'boolean') return { kind: 'bool', text: String(v) };
  if (typeof v === 'string') return { kind: 'text', text: v };
  if (isNumber(v)) {
    if (v.number !== '-0' && fitsInt64(v.number)) return { kind: 'integer', text: BigInt(v.number).toString() };
    return { kind: 'float', text: floatText(Number(v.number)) };
  }
  return { kind: 'text', text: writeJson(v, { indent: 0 }) };
}

export function fitsClass(object) {
  const cls = CLASS_OF[typeOf(object)];
  const { kind } = loaded(object);
  if (!cls) return true;
  if (cls === 'boolean') return kind === 'bool';
  if (cls === 'text') return kind === 'text';
  if (cls === 'integer') return kind === 'integer';
  return kind === 'integer' || kind === 'float';
}

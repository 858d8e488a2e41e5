// A JSON reader that keeps every number's source text, and a writer of the layout the program
// gives the processed properties JSON. JSON.parse would round integers beyond 2^53 and forget
// whether a number was written 2 or 2.0, which is exactly what a test of that file must see.
//
// Values: null, true, false, strings as themselves; numbers as { number: sourceText }; arrays
// as arrays; objects as Maps (a key repeated in one object keeps its last value).

export function parseWithSources(text) {
  let i = 0;
  const fail = (what) => {
    throw new Error(`${what} at offset ${i}`);
  };
  const space = () => {
    while (i < text.length && ' \t\n\r'.includes(text[i])) i += 1;
  };
  const value = () => {
    space();
    const c = text[i];
    if (c === '{') {
      i += 1;
      const members = new Map();
      space();
      if (text[i] === '}') {
        i += 1;
        return members;
      }
      for (;;) {
        space();
        if (text[i] !== '"') fail('a key expected');
        const key = string();
        space();
        if (text[i] !== ':') fail('":" expected');
        i += 1;
        members.delete(key);
        members.set(key, value());
        space();
        if (text[i] === ',') i += 1;
        else if (text[i] === '}') {
          i += 1;
          return members;
        } else fail('"," or "}" expected');
      }
    }
    if (c === '[') {
      i += 1;
      const items = [];
      space();
      if (text[i] === ']') {
        i += 1;
        return items;
      }
      for (;;) {
        items.push(value());
        space();
        if (text[i] === ',') i += 1;
        else if (text[i] === ']') {
          i += 1;
          return items;
        } else fail('"," or "]" expected');
      }
    }
    if (c === '"') return string();
    for (const [word, v] of [['null', null], ['true', true], ['false', false]]) {
      if (text.startsWith(word, i)) {
        i += word.length;
        return v;
      }
    }
    const number = /-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?/y;
    number.lastIndex = i;
    const m = number.exec(text);
    if (!m) fail('a value expected');
    i += m[0].length;
    return { number: m[0] };
  };
  const string = () => {
    const literal = /"(?:[^"\\\u0000-\u001f]|\\(?:["\\/bfnrt]|u[0-9a-fA-F]{4}))*"/y;
    literal.lastIndex = i;
    const m = literal.exec(text);
    if (!m) fail('a string expected');
    i += m[0].length;
    return JSON.parse(m[0]);
  };
  const result = value();
  space();
  if (i !== text.length) fail('trailing characters');
  return result;
}

export const isNumber = (v) => v !== null && typeof v === 'object' && !Array.isArray(v) && !(v instanceof Map);
export const isIntegerLiteral = (src) => /^-?\d+$/.test(src);
const INT64_MIN = -(2n ** 63n);
const INT64_MAX = 2n ** 63n - 1n;
export const fitsInt64 = (src) => isIntegerLiteral(src) && BigInt(src) >= INT64_MIN && BigInt(src) <= INT64_MAX;

/** Shortest round-trip digits and the decimal exponent of a finite, non-zero magnitude. */
function digitsOf(x) {
  const [mantissa, exponent] = Math.abs(x).toExponential().split('e');
  return { digits: mantissa.replace('.', ''), exp10: Number(exponent) };
}

/** A float as the program writes it into JSON: shortest digits, "2.0" when integral, an exponent from 1e16 and below 1e-5. */
export function floatJson(x) {
  const sign = x < 0 || Object.is(x, -0) ? '-' : '';
  if (x === 0) return `${sign}0.0`;
  const { digits, exp10 } = digitsOf(x);
  if (exp10 >= 16 || exp10 <= -6) return `${sign}${digits[0]}${digits.length > 1 ? `.${digits.slice(1)}` : ''}e${exp10}`;
  return sign + positional(digits, exp10, true);
}

/** A float as the program shows it as text: positional, no fraction when integral, "-0". */
export function floatText(x) {
  const sign = x < 0 || Object.is(x, -0) ? '-' : '';
  if (x === 0) return `${sign}0`;
  const { digits, exp10 } = digitsOf(x);
  return sign + positional(digits, exp10, false);
}

function positional(digits, exp10, keepFraction) {
  const point = exp10 + 1;
  if (point <= 0) return `0.${'0'.repeat(-point)}${digits}`;
  if (point >= digits.length) return digits + '0'.repeat(point - digits.length) + (keepFraction ? '.0' : '');
  return `${digits.slice(0, point)}.${digits.slice(point)}`;
}

/** A number's JSON text as the program writes a value it read: integers as read, other numbers as floats. */
export function numberJson(src) {
  if (src === '-0') return '-0.0';
  return isIntegerLiteral(src) ? src : floatJson(Number(src));
}

const byteOrder = (a, b) => Buffer.compare(Buffer.from(a, 'utf8'), Buffer.from(b, 'utf8'));

/**
 * The text of a value: by default the program's layout (members in byte order of their keys,
 * two spaces per level, no line break at the end); `indent` and `keyOrder` give other layouts,
 * `indent` 0 the compact one.
 */
export function writeJson(v, { indent = 2, keyOrder = byteOrder, level = 0 } = {}) {
  const pad = (n) => (indent === 0 ? '' : '\n' + ' '.repeat(indent * n));
  const colon = indent === 0 ? ':' : ': ';
  if (v === null || v === true || v === false) return String(v);
  if (typeof v === 'string') return JSON.stringify(v);
  if (Array.isArray(v)) {
    if (v.length === 0) return '[]';
    const items = v.map((item) => pad(level + 1) + writeJson(item, { indent, keyOrder, level: level + 1 }));
    return `[${items.join(',')}${pad(level)}]`;
  }
  if (v instanceof Map) {
    if (v.size === 0) return '{}';
    const keys = [...v.keys()].sort(keyOrder);
    const members = keys.map(
      (k) => `${pad(level + 1)}${JSON.stringify(k)}${colon}${writeJson(v.get(k), { indent, keyOrder, level: level + 1 })}`,
    );
    return `{${members.join(',')}${pad(level)}}`;
  }
  return numberJson(v.number);
}

/** The property objects of a document in the order the program reads them, as [object, meaning]. */
export function propertyObjects(v, out = []) {
  if (Array.isArray(v)) {
    for (const item of v) propertyObjects(item, out);
  } else if (v instanceof Map) {
    if (v.has('meaning') && (v.has('type') || v.has('value'))) {
      if (typeof v.get('meaning') === 'string') out.push(v);
    } else {
      for (const k of [...v.keys()].sort(byteOrder)) propertyObjects(v.get(k), out);
    }
  }
  return out;
}

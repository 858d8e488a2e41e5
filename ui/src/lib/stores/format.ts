// How values and paths read on screen.

/** The text shown for a property value. */
export function formatValue(value: unknown): string {
  if (value === null || value === undefined) return '—';
  if (typeof value === 'number') {
    // BigInt gives every digit of a large whole number, where String would switch to exponents.
    if (Number.isInteger(value)) return BigInt(value).toString();
    if (!Number.isFinite(value)) return String(value);
    const text = value.toFixed(4).replace(/0+$/, '').replace(/\.$/, '');
    return text === '-0' ? '0' : text;
  }
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  if (typeof value === 'string') return value === '' ? '""' : value;
  return JSON.stringify(value);
}

/** The file name of a project path without its ".delva" (in any case); null without a path. */
export function projectNameOf(path: string | null | undefined): string | null {
  if (!path) return null;
  const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  return name.replace(/\.delva$/i, '');
}

/** The distinct texts, ordered by UTF-16 code units as the native side orders them (not by locale). */
export function distinctSorted(texts: Iterable<string>): string[] {
  return [...new Set(texts)].sort();
}

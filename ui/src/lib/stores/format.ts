// How values, numbers, times and paths read on screen. Number and date forms follow the
// language in effect unless a caller names one (components pass $localeStore so that they
// show anew when the language changes).

import { currentLocale, type Locale } from '../i18n';

const LANGUAGE_TAGS: Record<Locale, string> = { pt: 'pt-PT', en: 'en-GB' };
const numberFormats = new Map<Locale, Intl.NumberFormat>();

/** A count or measure in the language's own grouping and decimal signs. */
export function formatNumber(value: number, locale: Locale = currentLocale()): string {
  let format = numberFormats.get(locale);
  if (!format) {
    format = new Intl.NumberFormat(LANGUAGE_TAGS[locale], { maximumFractionDigits: 20 });
    numberFormats.set(locale, format);
  }
  return format.format(value);
}

// Only an RFC 3339 time is taken for a date: the Date parser would also read texts such as
// "1" or "March" as dates, and those must be shown as they are.
const RFC3339 = /^\d{4}-\d{2}-\d{2}[Tt ]\d{2}:\d{2}(:\d{2}(\.\d+)?)?([Zz]|[+-]\d{2}:\d{2})$/;

/** A saved time as a date of the user's time zone; the raw text when it is no such time. */
export function formatSavedTime(text: string, locale: Locale = currentLocale()): string {
  if (!RFC3339.test(text)) return text;
  const time = new Date(text);
  if (Number.isNaN(time.getTime())) return text;
  return time.toLocaleDateString(LANGUAGE_TAGS[locale]);
}

/** A duration in milliseconds: "850ms" below a second, else seconds with two decimals ("1.50s"). */
export function formatDuration(ms: number): string {
  return ms < 1000 ? `${Math.round(ms)}ms` : `${(ms / 1000).toFixed(2)}s`;
}

/** A part of a total in percent with one decimal; "0%" when the total is 0. */
export function formatPercent(part: number, total: number): string {
  if (total === 0) return '0%';
  return `${((part / total) * 100).toFixed(1)}%`;
}

/** The file name of a path: what follows its last "/" or "\". */
export function fileNameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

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
  return fileNameOf(path).replace(/\.delva$/i, '');
}

/** The distinct texts, ordered by UTF-16 code units as the native side orders them (not by locale). */
export function distinctSorted(texts: Iterable<string>): string[] {
  return [...new Set(texts)].sort();
}

// Text lookup by dotted key. Only the keys the foundation pages need are here; the full
// Portuguese and English tables replace this table.

export type Locale = 'pt' | 'en';

const texts: Record<string, Record<Locale, string>> = {
  'common.jsonFiles': { pt: 'Ficheiros JSON', en: 'JSON files' },
};

let locale: Locale = 'pt';

export function setLocale(next: Locale): void {
  locale = next;
}

export function getLocale(): Locale {
  return locale;
}

/** The text of `key` in the current language; the key itself when there is none. */
export function t(key: string): string {
  return texts[key]?.[locale] ?? key;
}

// The front end's texts in Portuguese and English, looked up by dotted key ("history.clearAll"),
// and the language in effect: chosen by the user and stored, else taken from the system.
//
// Components read the store `t` ($t('common.close')) so that they show their texts anew when
// the language changes; modules call `translate`. Keys that come from data (a kind, a property
// type, a status, a key sent by the native side) go through `textIn` and `textByKey`, which
// show the name itself when the table has no text for it.

import { derived, get, writable, type Readable } from 'svelte/store';
import { en } from './en';
import { pt } from './pt';
import {
  markText,
  namedShortcutText,
  isMacPlatform,
  shortcutText,
  type ShortcutName,
  type ShortcutOptions,
} from './shortcuts';
import type { Branches, Leaves, Locale, TextParams, TextTree } from './types';

export type { Locale, TextParams } from './types';
export type { ShortcutName, ShortcutOptions } from './shortcuts';

export type TextTable = typeof pt;
export type TextKey = Leaves<TextTable>;
export type TextFamily = Branches<TextTable>;

export const LOCALES: readonly Locale[] = ['pt', 'en'];
export const TABLES: Readonly<Record<Locale, TextTree>> = { pt, en };

/** The key of local storage that holds the user's choice of language. */
export const LOCALE_STORAGE_KEY = 'locale';

export type LocalePreference = Locale | 'system';

export interface Translate {
  (key: TextKey, params?: TextParams): string;
  /** The text of `name` under `family`; the name itself when there is none. */
  in(family: TextFamily, name: string, params?: TextParams): string;
  /** The text of a key that arrives as data; its last member name when there is none. */
  byKey(key: string, params?: TextParams): string;
}

const locale = writable<Locale>('pt');

/** The language in effect, for components that show something per language. */
export const localeStore: Readable<Locale> = { subscribe: locale.subscribe };

export function isLocale(value: unknown): value is Locale {
  return value === 'pt' || value === 'en';
}

export function currentLocale(): Locale {
  return get(locale);
}

// ---- Lookup ------------------------------------------------------------------------------------

function node(tree: TextTree, names: readonly string[]): string | TextTree | undefined {
  let at: string | TextTree | undefined = tree;
  for (const name of names) {
    if (typeof at !== 'object' || !Object.hasOwn(at, name)) return undefined;
    at = at[name];
  }
  return at;
}

function textAt(tree: TextTree, names: readonly string[]): string | null {
  const found = node(tree, names);
  return typeof found === 'string' && found !== '' ? found : null;
}

/** Fills every {name} of each parameter; placeholders without a parameter stay as written. */
export function fillParams(text: string, params?: TextParams): string {
  if (!params) return text;
  let out = text;
  for (const [name, value] of Object.entries(params)) out = out.split(`{${name}}`).join(String(value));
  return out;
}

const KBD_MARK = /\{kbd:([^}]*)\}/g;

function finish(text: string, params: TextParams | undefined, lang: Locale): string {
  const filled = fillParams(text, params);
  if (!filled.includes('{kbd:')) return filled;
  const options = { locale: lang, mac: isMacPlatform() };
  return filled.replace(KBD_MARK, (_, inside: string) => markText(inside, options));
}

/** The lookup in one table; the language names the keys of the shortcuts it shows. */
export function createTranslate(table: TextTree, lang: Locale): Translate {
  const lookup = (key: string, params?: TextParams) =>
    finish(textAt(table, key.split('.')) ?? key, params, lang);
  return Object.assign(lookup, {
    in(family: TextFamily, name: string, params?: TextParams) {
      return finish(textAt(table, [...family.split('.'), name]) ?? name, params, lang);
    },
    byKey(key: string, params?: TextParams) {
      const names = key.split('.');
      return finish(textAt(table, names) ?? names[names.length - 1], params, lang);
    },
  });
}

const translators: Readonly<Record<Locale, Translate>> = {
  pt: createTranslate(pt, 'pt'),
  en: createTranslate(en, 'en'),
};

/** The lookup of the language in effect; its value changes with the language. */
export const t: Readable<Translate> = derived(locale, (lang) => translators[lang]);

export function translatorFor(lang: Locale): Translate {
  return translators[lang];
}

export function translate(key: TextKey, params?: TextParams): string {
  return translators[currentLocale()](key, params);
}

export function textIn(family: TextFamily, name: string, params?: TextParams): string {
  return translators[currentLocale()].in(family, name, params);
}

export function textByKey(key: string, params?: TextParams): string {
  return translators[currentLocale()].byKey(key, params);
}

// ---- Shortcuts -----------------------------------------------------------------------------

export function formatShortcut(shortcut: string, options: ShortcutOptions = {}): string {
  return shortcutText(shortcut, { ...options, locale: options.locale ?? currentLocale() });
}

export function withShortcut(label: string, shortcut: string, options: ShortcutOptions = {}): string {
  return `${label} (${formatShortcut(shortcut, options)})`;
}

/** The display text of the platform's shortcut for an action, or null when it has none. */
export function namedShortcut(name: ShortcutName, options: ShortcutOptions = {}): string | null {
  const text = namedShortcutText(name, options.mac ?? isMacPlatform());
  return text === null ? null : formatShortcut(text, options);
}

// ---- The language in effect ------------------------------------------------------------------

function storage(): Storage | null {
  try {
    return (globalThis as { localStorage?: Storage }).localStorage ?? null;
  } catch {
    return null;
  }
}

function storedChoice(): Locale | null {
  try {
    const value = storage()?.getItem(LOCALE_STORAGE_KEY);
    return isLocale(value) ? value : null;
  } catch {
    return null;
  }
}

function systemLanguage(): string {
  const nav = (globalThis as { navigator?: { language?: string } }).navigator;
  return typeof nav?.language === 'string' ? nav.language : '';
}

/** The value of the document's language attribute for a language of the tables. */
export function documentLanguage(lang: Locale): string {
  return lang === 'en' ? 'en-US' : 'pt-PT';
}

function apply(lang: Locale): void {
  locale.set(lang);
  const root = (globalThis as { document?: Document }).document?.documentElement;
  if (root) root.lang = documentLanguage(lang);
}

/** A stored choice wins; else the system language when it is Portuguese or English; else Portuguese. */
export function initLocale(): Locale {
  const system = systemLanguage().split('-')[0].toLowerCase();
  apply(storedChoice() ?? (isLocale(system) ? system : 'pt'));
  return currentLocale();
}

/** Sets the language and stores the choice; a code other than "pt" or "en" changes nothing. */
export function setLocale(next: unknown): void {
  if (!isLocale(next)) return;
  apply(next);
  try {
    storage()?.setItem(LOCALE_STORAGE_KEY, next);
  } catch {
    // Without storage the choice lasts as long as the page.
  }
}

export function getLocalePreference(): LocalePreference {
  return storedChoice() ?? 'system';
}

/** "system" forgets the choice and follows the system again. Returns the language now in effect. */
export function setLocalePreference(preference: unknown): Locale {
  if (preference === 'system') {
    try {
      storage()?.removeItem(LOCALE_STORAGE_KEY);
    } catch {
      // Nothing stored that could be removed.
    }
    apply('pt');
    return initLocale();
  }
  setLocale(preference);
  return currentLocale();
}

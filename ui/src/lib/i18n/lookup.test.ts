import { afterEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import {
  createTranslate,
  currentLocale,
  formatShortcut,
  getLocalePreference,
  initLocale,
  namedShortcut,
  setLocale,
  setLocalePreference,
  t,
  textByKey,
  textIn,
  translate,
  withShortcut,
  type ShortcutName,
} from './index';

const windows = { mac: false } as const;
const mac = { mac: true } as const;

const fixture = {
  plain: 'Plain',
  empty: '',
  nested: { deep: { text: 'Deep' }, count: '{count} of {total}, {count} again' },
  undo: 'Undo with {kbd:mod+z}',
  modifiers: 'Use {kbd:shift} or {kbd:mod} or {kbd:ctrl} or {kbd:alt}',
  range: '{kbd:mod+1}–{kbd:mod+6}',
  space: 'Press {kbd:space}',
  param: 'Named {name}',
};

function fakeStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
    removeItem: (key: string) => void items.delete(key),
    items,
  };
}

function environment(language: string, stored: Record<string, string> = {}, platform = 'Linux x86_64') {
  const storage = fakeStorage(stored);
  vi.stubGlobal('localStorage', storage);
  vi.stubGlobal('navigator', { language, platform, userAgent: 'test' });
  return storage;
}

afterEach(() => {
  vi.unstubAllGlobals();
  setLocalePreference('system');
});

describe('lookup', () => {
  it('shows the key itself for a missing key, a group or an empty text, never the other language', () => {
    const look = createTranslate(fixture, 'pt');
    const cases: [string, string][] = [
      ['plain', 'Plain'],
      ['nested.deep.text', 'Deep'],
      ['empty', 'empty'],
      ['nested.deep', 'nested.deep'],
      ['nested.deep.text.more', 'nested.deep.text.more'],
      ['missing.key', 'missing.key'],
      ['constructor', 'constructor'],
      ['', ''],
    ];
    for (const [key, expected] of cases) expect(look(key as never), key).toBe(expected);
  });

  it('fills every placeholder of a parameter and leaves the others as written', () => {
    const look = createTranslate(fixture, 'pt');
    expect(look('nested.count' as never, { count: 3 })).toBe('3 of {total}, 3 again');
    expect(look('nested.count' as never, { count: 0, total: '9', unused: 'x' })).toBe('0 of 9, 0 again');
    expect(look('param' as never, { name: '{kbd:mod+s}' })).toBe('Named Ctrl+S');
  });

  it('fills shortcut marks for the platform and the language, lone modifiers without their "+"', () => {
    vi.stubGlobal('navigator', { platform: 'Win32', userAgent: 'Windows' });
    const pt = createTranslate(fixture, 'pt');
    const en = createTranslate(fixture, 'en');
    expect(pt('undo' as never)).toBe('Undo with Ctrl+Z');
    expect(pt('modifiers' as never)).toBe('Use Shift or Ctrl or Ctrl or Alt');
    expect(pt('range' as never)).toBe('Ctrl+1–Ctrl+6');
    expect(pt('space' as never)).toBe('Press Espaço');
    expect(en('space' as never)).toBe('Press Space');

    vi.stubGlobal('navigator', { platform: 'MacIntel', userAgent: 'Macintosh' });
    expect(pt('undo' as never)).toBe('Undo with ⌘Z');
    expect(pt('modifiers' as never)).toBe('Use ⇧ or ⌘ or ⌃ or ⌥');
  });

  it('looks names up under a family, showing the name itself when it has no text', () => {
    expect(textIn('review.kinds', 'Layers')).toBe('Vegetais');
    expect(textIn('review.kinds', 'Unknown')).toBe('Unknown');
    expect(textIn('propertyTypes', 'a.b')).toBe('a.b');
    expect(textIn('review.fields', 'skin', { n: 2 })).toBe('Camada 2');
    expect(textByKey('history.clearAll')).toBe('Limpar tudo');
    expect(textByKey('review.fields.profileZone', { n: 1 })).toBe('Zona 1');
    expect(textByKey('history.somethingNew')).toBe('somethingNew');
  });

  it('follows the language in the store and in the plain function', () => {
    setLocale('en');
    expect(translate('history.clearAll')).toBe('Clear All');
    expect(get(t)('project.closePrompt.title', { name: 'A' })).toBe('Save changes to the project “A”?');
    setLocale('pt');
    expect(get(t)('project.closePrompt.title', { name: 'A' })).toBe('Guardar as alterações ao projecto «A»?');
  });
});

describe('shortcut display', () => {
  it('shows each shortcut in words elsewhere and in symbols on macOS', () => {
    const cases: [string, string, string][] = [
      ['mod+shift+z', 'Ctrl+Shift+Z', '⇧⌘Z'],
      ['ctrl+y', 'Ctrl+Y', '⌃Y'],
      ['ctrl+shift+p', 'Ctrl+Shift+P', '⌃⇧P'],
      ['CmdOrCtrl+Alt+S', 'Ctrl+Alt+S', '⌥⌘S'],
      ['ctrl+mod+f', 'Ctrl+F', '⌃⌘F'],
      ['command+option+i', 'Ctrl+Alt+I', '⌥⌘I'],
      ['super+a', 'Ctrl+A', '⌘A'],
      ['mod++', 'Ctrl++', '⌘+'],
      ['mod', 'Ctrl+', '⌘'],
      ['shift', 'Shift+', '⇧'],
      ['f11', 'F11', 'F11'],
      ['mod+enter', 'Ctrl+Enter', '⌘↩'],
      ['Return', 'Enter', '↩'],
      ['esc', 'Esc', '⎋'],
      ['escape', 'Esc', '⎋'],
      ['backspace', 'Backspace', '⌫'],
      ['shift+delete', 'Shift+Del', '⇧⌦'],
      ['tab', 'Tab', '⇥'],
      ['alt+up', 'Alt+↑', '⌥↑'],
      ['down', '↓', '↓'],
      ['left', '←', '←'],
      ['right', '→', '→'],
      ['mod+slash', 'Ctrl+/', '⌘/'],
      ['mod+comma', 'Ctrl+,', '⌘,'],
      ['mod+minus', 'Ctrl+-', '⌘-'],
      ['mod+plus', 'Ctrl++', '⌘+'],
      [' mod + k ', 'Ctrl+K', '⌘K'],
      ['a+b', 'B', 'B'],
    ];
    for (const [text, elsewhere, onMac] of cases) {
      expect(formatShortcut(text, windows), text).toBe(elsewhere);
      expect(formatShortcut(text, mac), text).toBe(onMac);
    }
  });

  it('names the space key in the language asked for, Portuguese by default', () => {
    expect(formatShortcut('space', { ...windows, locale: 'pt' })).toBe('Espaço');
    expect(formatShortcut('mod+space', { ...mac, locale: 'en' })).toBe('⌘Space');
    expect(formatShortcut('space', windows)).toBe('Espaço');
    setLocale('en');
    expect(formatShortcut('space', windows)).toBe('Space');
  });

  it('tells a Mac by its platform or user agent', () => {
    vi.stubGlobal('navigator', { platform: '', userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X)' });
    expect(formatShortcut('mod+s')).toBe('⌘S');
    vi.stubGlobal('navigator', { platform: 'Win32', userAgent: 'Windows NT' });
    expect(formatShortcut('mod+s')).toBe('Ctrl+S');
  });

  it('adds the shortcut to a label and names the platform shortcut of an action', () => {
    expect(withShortcut('Exportar', 'mod+shift+e', windows)).toBe('Exportar (Ctrl+Shift+E)');
    const cases: [ShortcutName, string | null, string | null][] = [
      ['help', 'F1', null],
      ['export', 'Ctrl+Shift+E', '⇧⌘E'],
      ['toggleSidebar', null, '⌃⌘S'],
      ['inspector', 'Ctrl+Shift+I', '⌥⌘I'],
      ['fullscreen', 'F11', '⌃⌘F'],
    ];
    for (const [name, elsewhere, onMac] of cases) {
      expect(namedShortcut(name, windows), name).toBe(elsewhere);
      expect(namedShortcut(name, mac), name).toBe(onMac);
    }
    expect(namedShortcut('toString' as ShortcutName, windows)).toBeNull();
  });
});

describe('choosing the language', () => {
  it('takes a stored choice first, then a Portuguese or English system, else Portuguese', () => {
    const cases: [string, Record<string, string>, string][] = [
      ['en-GB', {}, 'en'],
      ['EN', {}, 'en'],
      ['pt-BR', {}, 'pt'],
      ['fr-FR', {}, 'pt'],
      ['', {}, 'pt'],
      ['en-GB', { locale: 'pt' }, 'pt'],
      ['fr', { locale: 'en' }, 'en'],
      ['en-US', { locale: 'de' }, 'en'],
    ];
    for (const [system, stored, expected] of cases) {
      environment(system, stored);
      expect(initLocale(), `${system} ${JSON.stringify(stored)}`).toBe(expected);
      expect(currentLocale()).toBe(expected);
    }
  });

  it('stores a choice that survives the next start and forgets it for "system"', () => {
    const storage = environment('en-GB');
    setLocalePreference('pt');
    expect(storage.items.get('locale')).toBe('pt');
    expect(getLocalePreference()).toBe('pt');
    expect(initLocale()).toBe('pt');

    expect(setLocalePreference('system')).toBe('en');
    expect(storage.items.has('locale')).toBe(false);
    expect(getLocalePreference()).toBe('system');

    environment('fr-FR', { locale: 'en' });
    expect(setLocalePreference('system')).toBe('pt');
  });

  it('ignores codes other than "pt" and "en"', () => {
    const storage = environment('fr', { locale: 'en' });
    initLocale();
    for (const code of ['fr', 'EN', '', null, 'system']) setLocale(code);
    expect(currentLocale()).toBe('en');
    expect(storage.items.get('locale')).toBe('en');
    expect(setLocalePreference('de')).toBe('en');
    expect(getLocalePreference()).toBe('en');
  });

  it('goes on without local storage', () => {
    vi.stubGlobal('navigator', { language: 'en-US' });
    vi.stubGlobal('localStorage', {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
      removeItem: () => {
        throw new Error('denied');
      },
    });
    expect(initLocale()).toBe('en');
    expect(getLocalePreference()).toBe('system');
    setLocale('pt');
    expect(currentLocale()).toBe('pt');
    expect(setLocalePreference('system')).toBe('en');
  });

  it('sets the document language with the language in effect', () => {
    const root = { lang: 'pt-PT' };
    vi.stubGlobal('document', { documentElement: root });
    environment('en-GB');
    initLocale();
    expect(root.lang).toBe('en-US');
    setLocale('pt');
    expect(root.lang).toBe('pt-PT');
  });
});

// How a shortcut text such as "mod+shift+e" is shown: macOS symbols on a Mac, words joined by
// "+" elsewhere. "mod" is the platform's command key (Cmd on a Mac, Ctrl elsewhere).

import type { Locale } from './types';

export interface ShortcutOptions {
  /** Show macOS symbols; by default when the platform or the user agent names a Mac. */
  mac?: boolean;
  /** The language of the key names ("Espaço" or "Space"); by default the current one. */
  locale?: Locale;
}

export const MODIFIERS = ['mod', 'ctrl', 'alt', 'shift'] as const;
type Modifier = (typeof MODIFIERS)[number];

const MODIFIER_NAMES: Readonly<Record<string, Modifier>> = {
  mod: 'mod',
  cmdorctrl: 'mod',
  commandorcontrol: 'mod',
  cmd: 'mod',
  command: 'mod',
  super: 'mod',
  ctrl: 'ctrl',
  control: 'ctrl',
  alt: 'alt',
  option: 'alt',
  shift: 'shift',
};

// [macOS, elsewhere]
const KEYS: Readonly<Record<string, readonly [string, string]>> = {
  enter: ['↩', 'Enter'],
  return: ['↩', 'Enter'],
  escape: ['⎋', 'Esc'],
  esc: ['⎋', 'Esc'],
  backspace: ['⌫', 'Backspace'],
  delete: ['⌦', 'Del'],
  tab: ['⇥', 'Tab'],
  up: ['↑', '↑'],
  down: ['↓', '↓'],
  left: ['←', '←'],
  right: ['→', '→'],
  slash: ['/', '/'],
  comma: [',', ','],
  plus: ['+', '+'],
  minus: ['-', '-'],
};

const MAC_SYMBOLS: readonly [Modifier, string][] = [
  ['ctrl', '⌃'],
  ['alt', '⌥'],
  ['shift', '⇧'],
  ['mod', '⌘'],
];

export function isMacPlatform(): boolean {
  const nav = (globalThis as { navigator?: { platform?: string; userAgent?: string } }).navigator;
  return Boolean(nav?.platform?.includes('Mac') || nav?.userAgent?.includes('Mac'));
}

function keyText(key: string, mac: boolean, locale: Locale): string {
  if (key === 'space') return locale === 'en' ? 'Space' : 'Espaço';
  const known = KEYS[key];
  if (known) return mac ? known[0] : known[1];
  return key.toUpperCase();
}

export function shortcutText(shortcut: string, options: ShortcutOptions & { locale: Locale }): string {
  const mac = options.mac ?? isMacPlatform();
  const lower = shortcut.toLowerCase();
  let parts = lower.split('+').map((part) => part.trim());
  // "mod++" is mod and the plus key, not two empty parts.
  if (lower.trimEnd().endsWith('++')) parts = [...parts.slice(0, -2), 'plus'];

  const held = new Set<Modifier>();
  let key = '';
  for (const part of parts) {
    const modifier = MODIFIER_NAMES[part];
    if (modifier) held.add(modifier);
    else if (part !== '') key = part;
  }
  if (!mac && held.has('ctrl')) held.add('mod');

  const shown = key === '' ? '' : keyText(key, mac, options.locale);
  if (mac) {
    return (
      MAC_SYMBOLS.filter(([modifier]) => held.has(modifier))
        .map(([, symbol]) => symbol)
        .join('') + shown
    );
  }
  const words: string[] = [];
  if (held.has('mod')) words.push('Ctrl');
  if (held.has('alt')) words.push('Alt');
  if (held.has('shift')) words.push('Shift');
  return [...words, shown].join('+');
}

/** The display text of a {kbd:…} mark: a lone modifier without its trailing "+". */
export function markText(inside: string, options: ShortcutOptions & { locale: Locale }): string {
  const text = shortcutText(inside, options);
  const lone = (MODIFIERS as readonly string[]).includes(inside.trim().toLowerCase());
  return lone && text.endsWith('+') ? text.slice(0, -1) : text;
}

export type ShortcutName = 'help' | 'export' | 'toggleSidebar' | 'inspector' | 'fullscreen';

// [macOS, elsewhere]; null where the platform has no shortcut for the action.
const NAMED: Readonly<Record<ShortcutName, readonly [string | null, string | null]>> = {
  help: [null, 'f1'],
  export: ['mod+shift+e', 'mod+shift+e'],
  toggleSidebar: ['ctrl+mod+s', null],
  inspector: ['alt+mod+i', 'mod+shift+i'],
  fullscreen: ['ctrl+mod+f', 'f11'],
};

export function namedShortcutText(name: ShortcutName, mac: boolean): string | null {
  const entry = Object.hasOwn(NAMED, name) ? NAMED[name] : undefined;
  return entry ? entry[mac ? 0 : 1] : null;
}

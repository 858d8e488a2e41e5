// Outside the desktop host no native menu takes the menu's shortcuts, so the page takes those a
// browser lets it have. Ctrl+N, Ctrl+T and Ctrl+W stay the browser's.

export interface KeyLike {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

/** The menu id a key press stands for, or null. `mac` makes ⌘ the mod key, else Ctrl. */
export function shortcutAction(event: KeyLike, mac: boolean): string | null {
  if (event.altKey) return null;
  const mod = mac ? event.metaKey : event.ctrlKey;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  const plain = !event.ctrlKey && !event.metaKey;
  if (plain && !event.shiftKey && key === 'F1') return 'manual';
  if (mod) {
    const digit = /^Digit([0-6])$/.exec(event.code ?? '')?.[1] ?? (/^[0-6]$/.test(key) ? key : undefined);
    if (digit !== undefined && !event.shiftKey) return DIGIT_ACTIONS[Number(digit)];
    if (key === 'z') return event.shiftKey ? 'redo' : 'undo';
    if (key === 's') return event.shiftKey ? 'save_project_as' : 'save_project';
    if (!event.shiftKey) {
      if (key === 'o') return 'open_project';
      if (key === 'f') return 'find';
      if (key === ',') return 'settings';
    }
  }
  if (event.ctrlKey && !event.metaKey && !event.shiftKey) {
    if (key === 'y') return 'redo';
    if (key === 'h') return 'replace';
    if (key === ',') return 'settings';
  }
  return null;
}

const DIGIT_ACTIONS = [
  'go_welcome',
  'go_load',
  'go_review',
  'go_mapping',
  'go_favorites',
  'go_search',
  'go_export',
];

// Preference changes sent between windows ("kavon:pref-changed"): a language chosen in the
// Settings window, a cleared recent list, an update to install from the main window.

import { emit, isInHost, listen, windowLabel, type Unlisten } from '../api/host';
import { MAIN_WINDOW_LABEL, PREF_CHANGED_EVENT } from '../i18n/window';

export interface PrefChange {
  kind: 'locale' | 'theme' | 'custom';
  key?: 'recents' | 'installUpdate';
  value: unknown;
}

let ownLabel: Promise<string | null> | null = null;

/** This window's label; null when the host cannot say. */
export function ownWindowLabel(): Promise<string | null> {
  ownLabel ??= windowLabel().then(
    (label) => (typeof label === 'string' ? label : null),
    () => null,
  );
  return ownLabel;
}

/** Outside the host, or in the window labelled "main" (also when the label cannot be read). */
export async function isMainWindow(): Promise<boolean> {
  if (!isInHost()) return true;
  const label = await ownWindowLabel();
  return label === null || label === MAIN_WINDOW_LABEL;
}

export async function broadcastPref(change: PrefChange): Promise<void> {
  if (!isInHost()) return;
  const from = await ownWindowLabel();
  try {
    await emit(PREF_CHANGED_EVENT, { ...change, from });
  } catch {
    // The other windows read the stored preference when they next start.
  }
}

/**
 * Hands the changes other windows send to `onChange`. Resolves once listening, with the
 * function that stops it; this window's own messages are dropped.
 */
export async function listenPrefChanges(onChange: (change: PrefChange) => void): Promise<Unlisten> {
  if (!isInHost()) return () => {};
  const label = await ownWindowLabel();
  return listen<(PrefChange & { from?: unknown }) | null>(PREF_CHANGED_EVENT, (message) => {
    if (!message || typeof message !== 'object' || message.from === label) return;
    const { from: _from, ...change } = message;
    onChange(change);
  });
}

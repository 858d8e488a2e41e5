// Preference changes sent between windows ("kavon:pref-changed"): a language chosen in the
// Settings window, a cleared recent list, an update to install from the main window.

import { emit, focusWindow, isInHost, listen, windowLabel, type Unlisten } from '../api/host';
import { setLocalePreference } from '../i18n';
import { applyLocaleChange, MAIN_WINDOW_LABEL, PREF_CHANGED_EVENT } from '../i18n/window';
import { install as installUpdate } from '../services/update';
import { refreshRecentProjects } from '../stores/recent';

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

/**
 * What a window does with another window's change: every window takes a new language (the main
 * window also tells its menu); only the main window reloads its recent list or installs.
 */
export async function reactToPref(change: PrefChange): Promise<void> {
  if (change.kind === 'locale') {
    if (await isMainWindow()) await applyLocaleChange(change.value);
    else setLocalePreference(change.value);
  } else if (change.kind === 'custom' && change.key === 'recents') {
    if (await isMainWindow()) await refreshRecentProjects();
  } else if (change.kind === 'custom' && change.key === 'installUpdate') {
    // A Settings window hands the installation to the main window, which owns the
    // unsaved-changes prompt that runs before it.
    if (await isMainWindow()) {
      await focusWindow().catch(() => {});
      await installUpdate();
    }
  }
}

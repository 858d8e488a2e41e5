// The main window tells the native menu which language the pages show, at start and whenever
// another window (the Settings window) changes the language. Only the main window does: the
// menu bar belongs to the application, and the shell windows' menus do not need to follow.

import { rebuildMenu } from '../api/commands';
import { isInHost } from '../api/host';
import { currentLocale, setLocalePreference, type Locale } from './index';

/** The event on which a window tells the others about a changed preference. */
export const PREF_CHANGED_EVENT = 'kavon:pref-changed';

export const MAIN_WINDOW_LABEL = 'main';

/** Sends the language in effect to the native menu; a menu that cannot follow keeps its texts. */
export async function reportLocaleToMenu(): Promise<void> {
  if (!isInHost()) return;
  try {
    await rebuildMenu(currentLocale());
  } catch {
    // A host without the command (or a menu that cannot be rebuilt) leaves the menu as it was;
    // the pages still switch, so this is not worth a message.
  }
}

/** Applies a language choice made in another window and reports the result to the menu. */
export async function applyLocaleChange(preference: unknown): Promise<Locale> {
  const next = setLocalePreference(preference);
  await reportLocaleToMenu();
  return next;
}

// The shell's windows as the pages open and end them, the intent the Settings window is opened
// with, and how the Settings page fits its window on each platform.

import { destroyWindow, isInHost, listen, shellCommand, type Unlisten } from '../api/host';
import { isMacInHost, platform } from './platform';

export interface SettingsIntent {
  pane?: unknown;
  check?: unknown;
}

export async function openSettings(pane: string | null = null, check = false): Promise<void> {
  if (!isInHost()) return;
  try {
    await shellCommand('open_settings', { pane, check });
  } catch (error) {
    console.warn('Não foi possível abrir as definições:', error);
  }
}

export async function openNotices(): Promise<void> {
  if (!isInHost()) return;
  try {
    await shellCommand('open_third_party_notices');
  } catch (error) {
    console.warn(error);
  }
}

export function settingsIntentGlobal(): SettingsIntent | null {
  const value = (globalThis as { __KAVON_SETTINGS_INTENT__?: unknown }).__KAVON_SETTINGS_INTENT__;
  return value && typeof value === 'object' ? (value as SettingsIntent) : null;
}

export function listenSettingsIntent(onIntent: (intent: SettingsIntent) => void): Unlisten {
  if (!isInHost()) return () => {};
  return listen<SettingsIntent>('kavon:settings-intent', (intent) => onIntent(intent));
}

/**
 * Ends the page's own window. The host never closes a page that listens to its close request,
 * so the About and Settings pages destroy their window themselves.
 */
export function closeOwnWindow(): void {
  if (isInHost()) destroyWindow().catch((error) => console.error(error));
  else window.close();
}

/** What the Settings page shows around its panes, by platform. */
export interface SettingsFrame {
  /** The window is titled after the selected pane (a Mac's preferences), else one title. */
  paneTitle: boolean;
  /** A Close button at the bottom; a Mac closes its preferences from the title bar. */
  footer: boolean;
  /** The header begins with a region that drags the window (a Mac's title bar inside the host). */
  dragRegion: boolean;
}

export function settingsFrame(): SettingsFrame {
  const mac = platform() === 'mac';
  return { paneTitle: mac, footer: !mac, dragRegion: isMacInHost() };
}

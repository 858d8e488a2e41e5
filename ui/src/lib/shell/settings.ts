// The Settings window as the pages open it, and the intent it is opened with.

import { isInHost, listen, shellCommand, type Unlisten } from '../api/host';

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

// Which platform the page runs on, as the root element's data-platform tells the styles.

import { isInHost } from '../api/host';

export type Platform = 'mac' | 'windows' | 'other';

export function platformOf(text: string): Platform {
  if (text.includes('Mac')) return 'mac';
  if (text.includes('Win')) return 'windows';
  return 'other';
}

export function platform(): Platform {
  const nav = (globalThis as { navigator?: { platform?: string; userAgent?: string } }).navigator;
  return platformOf(nav?.platform || nav?.userAgent || '');
}

export const isMacInHost = (): boolean => platform() === 'mac' && isInHost();

export function markPlatform(): void {
  const root = (globalThis as { document?: Document }).document?.documentElement;
  if (root) root.dataset.platform = platform();
}

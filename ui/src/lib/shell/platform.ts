// Which platform the page runs on, as the root element's data-platform tells the styles.

import { isInHost, shellCommand } from '../api/host';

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

interface SystemLook {
  accent?: unknown;
  reduceTransparency?: unknown;
}

/** A light text on the colour when it reads well enough (contrast of at least 3), else a dark one. */
export function contrastColor(hex: string): string {
  const match = /^#([0-9a-f]{6})$/i.exec(hex);
  if (!match) return '#1d1d1f';
  const channel = (at: number) => {
    const value = parseInt(match[1].slice(at, at + 2), 16) / 255;
    return value <= 0.03928 ? value / 12.92 : ((value + 0.055) / 1.055) ** 2.4;
  };
  const luminance = 0.2126 * channel(0) + 0.7152 * channel(2) + 0.0722 * channel(4);
  return 1.05 / (luminance + 0.05) >= 3 ? '#ffffff' : '#1d1d1f';
}

/** The system's accent and transparency on the root element; only a Mac inside the host has them. */
export async function applySystemLook(): Promise<void> {
  if (!isMacInHost()) return;
  let look: SystemLook | null;
  try {
    look = await shellCommand<SystemLook>('system_look');
  } catch {
    return;
  }
  const root = document.documentElement;
  if (typeof look?.accent === 'string') {
    root.style.setProperty('--accent', look.accent);
    root.style.setProperty('--on-accent', contrastColor(look.accent));
  } else {
    root.style.removeProperty('--accent');
    root.style.removeProperty('--on-accent');
  }
  if (look?.reduceTransparency === true) delete root.dataset.vibrancy;
  else root.dataset.vibrancy = '';
}

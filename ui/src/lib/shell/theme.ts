// Light or dark: "system" follows the system's colour scheme, the others force it.

import { invoke, isInHost } from '../api/host';

export type Theme = 'system' | 'light' | 'dark';
const THEME_STORAGE_KEY = 'theme';

function storedTheme(): Theme {
  try {
    const value = localStorage.getItem(THEME_STORAGE_KEY);
    return value === 'light' || value === 'dark' ? value : 'system';
  } catch {
    return 'system';
  }
}

function systemDark(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(prefers-color-scheme: dark)').matches;
}

export function applyTheme(theme: Theme): void {
  if (isInHost()) invoke('host:window_set_theme', theme === 'system' ? {} : { theme }).catch(() => {});
  const dark = theme === 'dark' || (theme === 'system' && systemDark());
  document.documentElement.classList.toggle('dark', dark);
}

export function resetTheme(): void {
  try {
    localStorage.removeItem(THEME_STORAGE_KEY);
  } catch {
    // Nothing stored.
  }
}

/** Re-applies "system" whenever the system's scheme changes; returns the function that stops it. */
export function watchSystemTheme(): () => void {
  if (typeof matchMedia !== 'function') return () => {};
  const query = matchMedia('(prefers-color-scheme: dark)');
  const onChange = () => {
    if (storedTheme() === 'system') applyTheme('system');
  };
  query.addEventListener('change', onChange);
  return () => query.removeEventListener('change', onChange);
}

/**
 * A page's start: the theme goes back to "system" and follows the system's scheme from then on;
 * returns the function that stops following it.
 */
export function followSystemTheme(): () => void {
  resetTheme();
  applyTheme('system');
  return watchSystemTheme();
}

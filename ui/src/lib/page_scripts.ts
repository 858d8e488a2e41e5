// What the host's plug-ins add to every page: links meant for a new window open with the
// system's handler, and the page's alert and confirmation boxes become native message boxes.

import { isInHost, messageDialog, openUrl } from './api/host';
import { translate } from './i18n';
import { shellText } from './i18n/shell';

const EXTERNAL = /^(https?:|mailto:|tel:)/i;

/** The address a click opens with the system's handler, or null when the page keeps it. */
interface AnchorLike {
  target: string;
  getAttribute(name: string): string | null;
}
interface ElementLike {
  closest(selector: string): AnchorLike | null;
}

function elementOf(target: unknown): ElementLike | null {
  if (!target || typeof target !== 'object') return null;
  if (typeof (target as ElementLike).closest === 'function') return target as ElementLike;
  // A click on a link's text reaches its text node.
  const parent = (target as { parentElement?: unknown }).parentElement;
  return parent ? elementOf(parent) : null;
}

export function externalLinkOf(target: EventTarget | null): string | null {
  const anchor = elementOf(target)?.closest('a');
  if (!anchor || anchor.target !== '_blank') return null;
  const href = anchor.getAttribute('href') ?? '';
  return EXTERNAL.test(href) ? href : null;
}

export function installLinkOpener(doc: Document = document): () => void {
  const onClick = (event: MouseEvent) => {
    if (event.defaultPrevented || event.button !== 0) return;
    const href = externalLinkOf(event.target);
    if (!href) return;
    event.preventDefault();
    openUrl(href).catch((error: unknown) => console.warn('Não foi possível abrir a ligação:', error));
  };
  doc.addEventListener('click', onClick, true);
  return () => doc.removeEventListener('click', onClick, true);
}

/**
 * A native box cannot block the page as window.alert does: alert returns at once and the box
 * stays up; confirm answers a promise of the user's choice (as the desktop hosts' dialog
 * plug-ins do), so callers await it.
 */
export function installNativeAlerts(win: Window = window): void {
  win.alert = (message?: unknown) => {
    messageDialog(String(message ?? ''), { kind: 'info' }).catch(() => {});
  };
  const confirm = async (message?: string): Promise<boolean> => {
    try {
      const ok = shellText('common', 'ok');
      const cancel = translate('common.cancel');
      return (await messageDialog(String(message ?? ''), { kind: 'warning', buttons: [ok, cancel] })) === ok;
    } catch {
      return false;
    }
  };
  win.confirm = confirm as unknown as typeof win.confirm;
}

export function installPageScripts(): void {
  if (typeof window === 'undefined' || !isInHost()) return;
  installLinkOpener();
  installNativeAlerts();
}

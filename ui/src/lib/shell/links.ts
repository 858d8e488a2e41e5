// Links to the maker's site, on the side of the site that matches the language.

import { derived, type Readable } from 'svelte/store';
import { isInHost, openUrl } from '../api/host';
import { localeStore } from '../i18n';

export const SITE_ROOT = 'https://tarlo.pt';
export const PRODUCT_SLUG = 'delva';
export const CONTACT_ADDRESS = 'mailto:delva@tarlo.pt';

export interface SiteLinks {
  website: string;
  manual: string;
  support: string;
  privacy: string;
  contact: string;
  releaseNotes(version?: string): string;
  manualSection(section: string): string;
}

export function siteLinks(locale: string, root = SITE_ROOT, slug = PRODUCT_SLUG): SiteLinks {
  const en = locale.toLowerCase().startsWith('en');
  const side = en ? `${root}/en` : root;
  const product = `${side}/${slug}`;
  return {
    website: `${product}/`,
    manual: `${product}/manual/`,
    support: `${side}/${en ? 'support' : 'suporte'}/`,
    privacy: `${side}/${en ? 'privacy' : 'privacidade'}/`,
    contact: CONTACT_ADDRESS,
    releaseNotes(version) {
      const base = `${product}/${en ? 'whats-new' : 'novidades'}/`;
      return version ? `${base}#v${version.replace(/^v/, '')}` : base;
    },
    manualSection(section) {
      const trimmed = section.replace(/^\/+|\/+$/g, '');
      return trimmed ? `${product}/manual/${trimmed}/` : `${product}/manual/`;
    },
  };
}

export const links: Readable<SiteLinks> = derived(localeStore, (locale) => siteLinks(locale));

/**
 * Opens a web or mail address with the system's handler; a refusal is only logged. Outside the
 * host the browser opens it in a new tab.
 */
export async function openLink(url: string): Promise<void> {
  if (!isInHost()) {
    window.open(url, '_blank', 'noopener');
    return;
  }
  try {
    await openUrl(url);
  } catch (error) {
    console.warn('Não foi possível abrir a ligação:', error);
  }
}

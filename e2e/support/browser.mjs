// Debian's Chromium driven by playwright-core: no browser of Playwright's own is downloaded.

import { accessSync, constants } from 'node:fs';
import { delimiter, isAbsolute, join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { UNBUILT_COMMANDS } from './commands.mjs';

function executable(path) {
  try {
    accessSync(path, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

/** DELVA_CHROMIUM, else `chromium` (or `chromium-browser`) found on PATH, as a full path. */
export function chromiumPath() {
  const setting = process.env.DELVA_CHROMIUM;
  if (setting) {
    const path = isAbsolute(setting) ? setting : resolve(setting);
    if (!executable(path)) throw new Error(`DELVA_CHROMIUM names no executable: ${path}`);
    return path;
  }
  for (const name of ['chromium', 'chromium-browser']) {
    for (const dir of (process.env.PATH ?? '').split(delimiter)) {
      if (!dir) continue;
      const path = join(dir, name);
      if (executable(path)) return path;
    }
  }
  throw new Error('Chromium was not found on PATH (apt-get install chromium), nor set with DELVA_CHROMIUM.');
}

export async function launchChromium() {
  const args = [
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ];
  // Chromium refuses to start its sandbox as root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: chromiumPath(), headless: true, args });
}

/**
 * A browser context whose pages see the given system language, "pt-PT" unless a test says
 * otherwise, so that what the pages show never depends on the machine's language.
 */
export function newContext(browser, { locale = 'pt-PT', ...options } = {}) {
  return browser.newContext({ locale, ...options });
}

// The front end goes on quietly when the host lacks a command not built yet (rebuild_menu, the
// getters of a family still to come); the browser still logs the 404 of each such request.
// The test build has no update server, so the silent update check at start is refused too.
const QUIET_REFUSALS = [
  ...UNBUILT_COMMANDS.map((name) => `/ipc/${name}`),
  `/ipc/${encodeURIComponent('plugin:updater|check')}`,
];

/** A warning of the component framework: a fault of the page even when nothing looks wrong yet. */
const isSvelteWarning = (text) => text.includes('svelte.dev/e/') || text.startsWith('[svelte]');

/**
 * Collects the page's uncaught errors, console errors and Svelte's warnings into `errors`;
 * `refused` names further commands whose refusal the test itself brings about.
 */
export function watchPageErrors(page, errors, { refused = [] } = {}) {
  const quiet = [...QUIET_REFUSALS, ...refused.map((name) => `/ipc/${name}`)];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'warning' && isSvelteWarning(message.text())) {
      errors.push(message.text());
      return;
    }
    if (message.type() !== 'error') return;
    const url = message.location()?.url ?? '';
    if (quiet.some((path) => url.includes(path))) return;
    errors.push(message.text());
  });
}

// The language of the pages: Portuguese by default, English for an English system until the
// user chooses, the stored choice first; the main window tells the native menu, and follows a
// change made in another window.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchChromium, newContext, watchPageErrors } from '../support/browser.mjs';
import { delvaBinary, startDelva } from '../support/delva.mjs';

delvaBinary();

describe('the language of the pages', { timeout: 120_000 }, () => {
  let browser;

  before(async () => {
    browser = await launchChromium();
  });

  after(async () => {
    await browser?.close();
  });

  /** Opens the main page of a fresh delva in a browser of the given language and runs `body`. */
  async function withMainPage(locale, body, { stored = null } = {}) {
    const delva = await startDelva();
    const context = await newContext(browser, { locale });
    try {
      if (stored) await context.addInitScript((value) => localStorage.setItem('locale', value), stored);
      const page = await context.newPage();
      page.setDefaultTimeout(15_000);
      const errors = [];
      watchPageErrors(page, errors);
      const menuReports = [];
      page.on('request', (request) => {
        if (new URL(request.url()).pathname !== '/ipc/rebuild_menu') return;
        // A rebuild for the recent list keeps the menu's language: it sends no locale.
        const report = JSON.parse(request.postData());
        if (report.locale !== null) menuReports.push(report);
      });
      await page.goto(delva.url);
      await page.getByTestId('host-status').waitFor();
      await body({ page, delva, menuReports });
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
      await delva.stop();
    }
  }

  const state = (page) =>
    page.evaluate(() => ({
      lang: document.documentElement.lang,
      status: document.querySelector('[data-testid="host-status"]')?.textContent,
    }));

  async function waitForReports(menuReports, count) {
    for (let i = 0; i < 100 && menuReports.length < count; i++) await new Promise((done) => setTimeout(done, 50));
  }

  it('is Portuguese for a Portuguese or a French system, English for a British one', async () => {
    const cases = [
      ['pt-PT', 'pt-PT', 'Ligado ao programa (servidor local).', 'pt'],
      ['fr-FR', 'pt-PT', 'Ligado ao programa (servidor local).', 'pt'],
      ['en-GB', 'en-US', 'Connected to the program (local server).', 'en'],
    ];
    for (const [system, lang, status, reported] of cases) {
      await withMainPage(system, async ({ page, menuReports }) => {
        assert.deepEqual(await state(page), { lang, status }, system);
        await waitForReports(menuReports, 1);
        assert.deepEqual(menuReports, [{ locale: reported }], system);
      });
    }
  });

  it('keeps the stored choice over the system language, in every window', async () => {
    await withMainPage(
      'en-GB',
      async ({ page, delva }) => {
        assert.deepEqual(await state(page), { lang: 'pt-PT', status: 'Ligado ao programa (servidor local).' });
        await page.goto(`${delva.origin}/settings`);
        await page.getByTestId('page-title').waitFor();
        assert.equal(await page.getByTestId('page-title').textContent(), 'Definições');
      },
      { stored: 'pt' },
    );
  });

  it('follows a change made in another window and tells the native menu', async () => {
    await withMainPage('pt-PT', async ({ page, delva, menuReports }) => {
      await waitForReports(menuReports, 1);
      const response = await fetch(`${delva.origin}/ipc/${encodeURIComponent('host:emit')}`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${delva.token}`, 'Content-Type': 'application/json' },
        body: JSON.stringify({
          event: 'kavon:pref-changed',
          payload: { kind: 'locale', value: 'en', from: 'settings' },
        }),
      });
      assert.equal(response.status, 200, await response.text());
      await page.waitForFunction(() => document.documentElement.lang === 'en-US');
      assert.equal(await page.getByTestId('host-status').textContent(), 'Connected to the program (local server).');
      await waitForReports(menuReports, 2);
      assert.deepEqual(menuReports, [{ locale: 'pt' }, { locale: 'en' }]);
    });
  });
});

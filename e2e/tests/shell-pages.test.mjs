// The About and Settings pages in a browser: the Settings panes and the stored pane, the recent
// count and its clearing, the usage opt-in kept in storage, the language switch, and About in
// both languages. The configuration file is handed only to a window's page.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchChromium, newContext, watchPageErrors } from '../support/browser.mjs';
import { commandsOf } from '../support/commands.mjs';
import { delvaBinary, startDelva } from '../support/delva.mjs';

delvaBinary();

describe('the About and Settings pages', { timeout: 120_000 }, () => {
  let browser;
  let delva;
  let context;
  let page;
  const errors = [];
  const { call } = commandsOf(() => delva);

  before(async () => {
    browser = await launchChromium();
    delva = await startDelva();
    context = await newContext(browser, { locale: 'pt-PT' });
    page = await context.newPage();
    page.setDefaultTimeout(15_000);
    watchPageErrors(page, errors);
    // The main page takes the token from the address and keeps it for the other routes.
    await page.goto(delva.url);
    await page.getByTestId('host-status').waitFor();
  });

  after(async () => {
    await context?.close();
    await browser?.close();
    await delva?.stop();
  });

  const stored = (key) => page.evaluate((k) => localStorage.getItem(k), key);
  const text = (id) => page.getByTestId(id).textContent();

  it('serves the configuration only with a window token', async () => {
    assert.equal((await fetch(`${delva.origin}/config.json`)).status, 403);
    const r = await fetch(`${delva.origin}/config.json`, {
      headers: { Authorization: `Bearer ${delva.token}` },
    });
    assert.equal(r.status, 200);
    assert.equal((await r.json()).app.vendor, 'TARLO');
  });

  it('shows the general pane first and keeps the chosen pane', async () => {
    await page.goto(`${delva.origin}/settings`);
    await page.getByTestId('settings-pane-general').waitFor();
    assert.equal(await page.title(), 'Opções');
    await page.getByTestId('settings-tab-updates').click();
    await page.getByTestId('settings-pane-updates').waitFor();
    assert.equal(await stored('delva_settings_pane'), 'updates');
    // The version comes from the host after the pane is drawn.
    await page.waitForFunction(() => /\d/.test(document.querySelector('[data-testid="settings-version"]')?.textContent ?? ''));
    assert.equal((await text('settings-version')).trim(), 'Kavon Delva 4.2.0');
    await page.reload();
    await page.getByTestId('settings-pane-updates').waitFor();
    await page.getByTestId('settings-tab-general').click();
    await page.getByTestId('settings-pane-general').waitFor();
    assert.equal(await stored('delva_settings_pane'), 'general');
  });

  it('counts the recent projects and clears them', async () => {
    await call('save_project_as', { path: join(delva.home, 'a.delva') });
    await call('save_project_as', { path: join(delva.home, 'b.delva') });
    await page.goto(`${delva.origin}/settings`);
    await page.getByText('2 ficheiros').waitFor();
    await page.getByTestId('settings-recent-clear').click();
    await page.getByText('Nenhum').waitFor();
    assert.equal(await page.getByTestId('settings-recent-clear').isDisabled(), true);
    assert.deepEqual(await call('get_recent_projects'), []);
  });

  it('stores the usage opt-in, off by default', async () => {
    await page.goto(`${delva.origin}/settings`);
    const box = page.getByTestId('settings-telemetry');
    await box.waitFor();
    assert.equal(await box.isChecked(), false);
    await box.check();
    assert.equal(await stored('delva_telemetry_opt_in'), 'true');
    await page.reload();
    assert.equal(await page.getByTestId('settings-telemetry').isChecked(), true);
    await page.getByTestId('settings-telemetry').uncheck();
    assert.equal(await stored('delva_telemetry_opt_in'), 'false');
  });

  it('switches the page to English and back to the system language', async () => {
    await page.goto(`${delva.origin}/settings`);
    await page.getByTestId('settings-language').getByRole('radio', { name: 'English' }).click();
    await page.waitForFunction(() => document.title === 'Options');
    assert.equal((await text('settings-tab-general')).trim(), 'General');
    assert.equal(await stored('locale'), 'en');
    await page.getByTestId('settings-language').getByRole('radio', { name: 'System' }).click();
    await page.waitForFunction(() => document.title === 'Opções');
    assert.equal(await stored('locale'), null);
  });

  it('shows About in both languages', async () => {
    for (const [locale, title, description] of [
      ['pt', 'Acerca do Kavon Delva', 'Editor de predefinições de bibliotecas do Archicad'],
      ['en', 'About Kavon Delva', 'Archicad library defaults editor'],
    ]) {
      await page.evaluate((l) => localStorage.setItem('locale', l), locale);
      await page.goto(`${delva.origin}/about`);
      await page.getByTestId('about-description').waitFor();
      assert.equal(await page.title(), title);
      assert.equal(await text('page-title'), 'Kavon Delva');
      assert.equal(await text('about-description'), description);
      // The version comes from the host after the page is drawn.
      await page.waitForFunction(() => document.querySelector('[data-testid="about-version"]')?.textContent?.trim());
      assert.equal(await text('about-version'), '4.2.0');
      assert.match(await text('about-legal'), new RegExp(`© ${new Date().getFullYear()} TARLO`));
    }
    await page.evaluate(() => localStorage.removeItem('locale'));
    assert.deepEqual(errors, []);
  });
});

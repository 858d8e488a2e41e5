// An update in the main window, its updater answered by the test: the offer found at start, the
// unsaved-changes prompt before the download and again before the restart, editing blocked while
// the package downloads and given back when the installation fails.

import assert from 'node:assert/strict';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../support/browser.mjs';
import { delvaBinary } from '../support/delva.mjs';
import { eventually, hooksOf } from '../support/hooks.mjs';
import { untilText, withMainPage } from '../support/main_page.mjs';

delvaBinary();

const here = dirname(fileURLToPath(import.meta.url));
const fixture = (name) => join(resolve(here, '../../tests/fixtures/attributes'), name);

const UPDATE = 'history.updateAttributes';
const UNDO_UPDATE = 'Desfazer «Carregar proposta de atributos»';
const CHECK = `/ipc/${encodeURIComponent('plugin:updater|check')}`;
const DOWNLOAD = `/ipc/${encodeURIComponent('plugin:updater|download_and_install')}`;
const REFUSAL = 'A actualização foi descarregada e verificada, mas não pode ser instalada automaticamente.';

describe('an update in the main window', { timeout: 120_000 }, () => {
  let browser;

  before(async () => {
    browser = await launchChromium();
  });

  after(async () => {
    await browser?.close();
  });

  it('blocks editing while the package downloads and asks about unsaved changes again before the restart', async () => {
    // The download requests, held until the test answers them.
    const downloads = [];
    const answer = (status, body) =>
      downloads.shift().fulfill({ status, contentType: 'application/json', body: JSON.stringify(body) });

    await withMainPage(
      browser,
      async ({ page, native, delva }) => {
        const hooks = hooksOf(delva);
        const history = () => native.call('get_history_state');
        const frameInert = () => page.getByTestId('main-frame').evaluate((frame) => frame.inert);
        await untilText(page, 'undo', UNDO_UPDATE);

        const toast = page.getByTestId('update-toast');
        await toast.getByText('v9.9.9').waitFor();
        await hooks.answerDialogs(['Não guardar']);
        await toast.getByRole('button', { name: 'Actualizar e reiniciar' }).click();
        await page.getByTestId('update-lock').waitFor();
        assert.equal((await hooks.dialogs()).length, 1, 'the unsaved prompt before the download');
        assert.equal(await frameInert(), true);
        assert.equal(downloads.length, 1);

        // The page, the menu, the keys and a second install all wait for the download.
        const covered = await page.getByTestId('undo').evaluate((button) => {
          const box = button.getBoundingClientRect();
          const top = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
          return top?.closest('[data-testid="update-lock"]') !== null;
        });
        assert.equal(covered, true, 'the overlay covers the undo button');
        await hooks.clickMenu('undo');
        await page.keyboard.press('Control+z');
        await native.call('host:emit', {
          event: 'kavon:pref-changed',
          payload: { kind: 'custom', key: 'installUpdate', value: null, from: 'settings' },
        });
        await page.waitForTimeout(300);
        assert.deepEqual(await history(), { undo: UPDATE, redo: null });
        assert.equal(downloads.length, 1, 'a second install is refused');
        assert.equal((await hooks.dialogs()).length, 1);

        // This platform cannot install in place: the toast says so and editing comes back.
        await answer(400, REFUSAL);
        await toast.getByText('Falha na actualização. Tente novamente mais tarde.').waitFor();
        await toast.getByText(REFUSAL).waitFor();
        await page.getByTestId('update-lock').waitFor({ state: 'detached' });
        assert.equal(await frameInert(), false);
        await hooks.clickMenu('undo');
        await eventually(async () => (await history()).undo === null, 'the undo after the download');

        // A package that installs: the prompt runs again before the restart, and its Cancel
        // keeps the program running with the changes.
        assert.equal(await native.call('has_unsaved_changes'), true);
        await hooks.answerDialogs(['Não guardar', 'Cancelar']);
        await toast.getByRole('button', { name: 'Actualizar e reiniciar' }).click();
        await eventually(() => downloads.length === 1, 'the second download');
        await answer(200, null);
        await eventually(async () => (await hooks.dialogs()).length === 3, 'the prompt before the restart');
        await page.getByTestId('update-lock').waitFor({ state: 'detached' });
        await page.waitForTimeout(300);
        assert.ok((await hooks.windows()).some((w) => w.label === 'main'), 'no restart after Cancel');
        assert.equal(await native.call('has_unsaved_changes'), true);
      },
      {
        prepare: async (native) => {
          await native.call('load_attributes', { path: fixture('three_pen_tables.xml'), isOriginal: true });
          await native.call('load_attributes', { path: fixture('layers_only.xml'), isOriginal: false });
          await native.call('checkpoint', { label: UPDATE });
          await native.call('load_attributes', { path: fixture('every_kind.xml'), isOriginal: false });
        },
        beforeLoad: async (page) => {
          await page.route(
            (url) => url.pathname === CHECK,
            (route) =>
              route.fulfill({
                contentType: 'application/json',
                body: JSON.stringify({ currentVersion: '4.2.0', version: '9.9.9', date: null, body: '- Novidades' }),
              }),
          );
          await page.route(
            (url) => url.pathname === DOWNLOAD,
            (route) => void downloads.push(route),
          );
        },
        refused: [encodeURIComponent('plugin:updater|download_and_install')],
        pageErrors: [`[Updater] downloadAndInstall falhou: ${REFUSAL}`],
      },
    );
  });
});

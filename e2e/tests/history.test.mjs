// The main window's shared stores against the real native side: the change history's captions
// and the data reloaded after undo and redo, toasts that come and go, and the getters that the
// reload asks for.

import assert from 'node:assert/strict';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchChromium, newContext, watchPageErrors } from '../support/browser.mjs';
import { commandsOf, RELOAD_GETTERS, send } from '../support/commands.mjs';
import { delvaBinary, startDelva } from '../support/delva.mjs';

delvaBinary();

const here = dirname(fileURLToPath(import.meta.url));
const fixture = (name) => join(resolve(here, '../../tests/fixtures/attributes'), name);

const UPDATE = 'history.updateAttributes';
const UNDO_UPDATE = 'Desfazer «Carregar proposta de atributos»';
const REDO_UPDATE = 'Refazer «Carregar proposta de atributos»';

describe('the change history in the main window', { timeout: 120_000 }, () => {
  let browser;

  before(async () => {
    browser = await launchChromium();
  });

  after(async () => {
    await browser?.close();
  });

  /** A fresh delva, prepared through its commands, and its main page opened after that. */
  async function withMainPage(prepare, body, { refused = [], reducedMotion } = {}) {
    const delva = await startDelva();
    const native = commandsOf(() => delva);
    const context = await newContext(browser, reducedMotion ? { reducedMotion } : {});
    try {
      await prepare(native);
      const page = await context.newPage();
      page.setDefaultTimeout(15_000);
      const errors = [];
      watchPageErrors(page, errors, { refused });
      await page.goto(delva.url);
      await page.getByTestId('host-status').waitFor();
      await body({ page, native });
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
      await delva.stop();
    }
  }

  const text = (page, testId) => page.getByTestId(testId).textContent();
  const until = (page, testId, expected) =>
    page.waitForFunction(
      ([id, want]) => document.querySelector(`[data-testid="${id}"]`)?.textContent.trim() === want,
      [testId, String(expected)],
    );

  async function buttons(page) {
    const state = async (id) => ({
      caption: (await text(page, id)).trim(),
      enabled: await page.getByTestId(id).isEnabled(),
    });
    return { undo: await state('undo'), redo: await state('redo') };
  }

  it('captions undo and redo after what they act on and shows the data each move brings back', async () => {
    let before;
    let after;
    await withMainPage(
      async (native) => {
        await native.call('load_attributes', { path: fixture('three_pen_tables.xml'), isOriginal: true });
        await native.call('load_attributes', { path: fixture('layers_only.xml'), isOriginal: false });
        before = (await native.call('get_new_attributes')).length;
        await native.call('checkpoint', { label: UPDATE });
        await native.call('load_attributes', { path: fixture('every_kind.xml'), isOriginal: false });
        after = (await native.call('get_new_attributes')).length;
        assert.notEqual(before, after, 'the edit must show in the data');
      },
      async ({ page, native }) => {
        await until(page, 'new-count', after);
        await until(page, 'undo', UNDO_UPDATE);
        assert.equal(await text(page, 'original-count'), '19');
        assert.deepEqual(await buttons(page), {
          undo: { caption: UNDO_UPDATE, enabled: true },
          redo: { caption: 'Refazer', enabled: false },
        });

        await page.getByTestId('undo').click();
        await until(page, 'new-count', before);
        await until(page, 'redo', REDO_UPDATE);
        assert.deepEqual(await buttons(page), {
          undo: { caption: 'Desfazer', enabled: false },
          redo: { caption: REDO_UPDATE, enabled: true },
        });
        assert.deepEqual(await native.call('get_history_state'), { undo: null, redo: UPDATE });
        assert.equal(await text(page, 'original-count'), '19');

        await page.getByTestId('redo').click();
        await until(page, 'new-count', after);
        await until(page, 'undo', UNDO_UPDATE);
        assert.deepEqual((await buttons(page)).redo, { caption: 'Refazer', enabled: false });
        assert.deepEqual(await native.call('get_history_state'), { undo: UPDATE, redo: null });
        assert.equal(await page.getByTestId('unsaved').count(), 1);
      },
    );
  });

  it('shows a refused undo in an error toast that stays until it is closed', async () => {
    await withMainPage(
      async (native) => {
        await native.call('load_attributes', { path: fixture('layers_only.xml'), isOriginal: false });
        await native.call('checkpoint', { label: UPDATE });
        await native.call('load_attributes', { path: fixture('every_kind.xml'), isOriginal: false });
      },
      async ({ page, native }) => {
        await until(page, 'undo', UNDO_UPDATE);
        // Another caller undoes first: the page's caption is now out of date.
        await native.call('undo_edit');
        await page.getByTestId('undo').click();

        const toast = page.getByRole('alert').filter({ hasText: 'Nada para desfazer' });
        await toast.waitFor();
        assert.match(await toast.getAttribute('id'), /^notification-\d+$/);
        assert.equal(await toast.getAttribute('aria-live'), 'assertive');
        // The labels are read again, so the buttons show what the native side can do now.
        await until(page, 'redo', REDO_UPDATE);
        assert.equal(await page.getByTestId('undo').isEnabled(), false);

        await page.waitForTimeout(4_500);
        assert.equal(await toast.count(), 1, 'an error toast does not close by itself');
        await toast.getByRole('button', { name: 'Fechar' }).click();
        await toast.waitFor({ state: 'detached' });
      },
      { refused: ['undo_edit'] },
    );
  });

  /** A new project over saved original defaults, which the page then loads at start; answers their name. */
  async function savedDefaults(native) {
    await native.call('load_attributes', { path: fixture('three_pen_tables.xml'), isOriginal: true });
    const { sourceName } = await native.call('save_original_defaults');
    await native.call('new_project');
    return sourceName;
  }

  it('announces the saved originals it loads at start in a toast that closes by itself', async () => {
    let source;
    await withMainPage(
      async (native) => {
        source = await savedDefaults(native);
        assert.deepEqual(await native.call('get_attributes_count'), [0, 0]);
      },
      async ({ page, native }) => {
        const toast = page.getByRole('status').filter({ hasText: `Atributos originais carregados da predefinição (${source})` });
        await toast.waitFor();
        assert.equal(await toast.getAttribute('aria-live'), 'polite');
        await toast.evaluate((element) => Promise.all(element.getAnimations().map((a) => a.finished)));
        const box = await toast.boundingBox();
        const width = page.viewportSize().width;
        assert.ok(box.width <= 384, `a toast is at most 384 px wide, not ${box.width}`);
        assert.ok(Math.abs(width - (box.x + box.width) - 16) <= 1 && Math.abs(box.y - 16) <= 1, JSON.stringify(box));
        await until(page, 'original-count', 19);
        assert.equal(await native.call('has_unsaved_changes'), false, 'an automatic load keeps a new project clean');

        await toast.waitFor({ state: 'detached', timeout: 8_000 });
      },
    );
  });

  it('slides toasts in unless the user asks for reduced motion', async () => {
    for (const [reducedMotion, moving] of [
      ['no-preference', true],
      ['reduce', false],
    ]) {
      await withMainPage(
        savedDefaults,
        async ({ page }) => {
          const toast = page.getByRole('status').filter({ hasText: 'predefinição' });
          await toast.waitFor();
          const animation = await toast.evaluate((element) => getComputedStyle(element).animationName);
          assert.equal(animation !== 'none', moving, `${reducedMotion}: animation ${animation}`);
        },
        { reducedMotion },
      );
    }
  });
});

describe('the getters of the reload', { timeout: 30_000 }, () => {
  let delva;

  before(async () => {
    delva = await startDelva();
  });

  after(async () => {
    await delva?.stop();
  });

  it('are all registered, so that a reload never goes without the data of a family', async () => {
    for (const name of RELOAD_GETTERS) {
      const { status, body } = await send(delva, name, {});
      assert.equal(status, 200, `${name} answered ${status} ${JSON.stringify(body)}`);
    }
  });
});

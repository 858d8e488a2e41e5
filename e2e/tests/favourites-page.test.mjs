// The favourites page against the real native side, on a library of the benchmark generator and
// its own favourites folder: the warning without properties, a folder chosen through the dialog
// and its counts, select all, applying with a conflicting favourite discarded, the active
// substitutions with one layer removed and the favourite ones cleared, the search page's panel
// clearing the manual ones only; and a favourite whose preview fails, from the fixtures, shown
// without a checkbox and left out of select all.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, cpSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../support/browser.mjs';
import { generatorBinary, loadGeneratedLibrary } from '../support/commands.mjs';
import { delvaBinary } from '../support/delva.mjs';
import { hooksOf } from '../support/hooks.mjs';
import { untilText, withMainPage } from '../support/main_page.mjs';

delvaBinary();

const here = dirname(fileURLToPath(import.meta.url));
const fixtures = resolve(here, '../../tests/fixtures');
const LOGS = resolve(here, '../../build-logs');

const TEXTS = {
  pt: {
    locale: 'pt-PT',
    noProperties: 'Carregue propriedades primeiro',
    found: (n) => `${n} favoritos encontrados`,
    changed: (n) => `${n} propriedades alteradas`,
    discarded: (n) => `${n} favoritos descartados por conflitos`,
    removed: 'Substituição removida',
    clearedFavorites: (n) => `${n} substituições de favoritos removidas`,
  },
  en: {
    locale: 'en-GB',
    noProperties: 'Load properties first',
    found: (n) => `${n} favorites found`,
    changed: (n) => `${n} properties changed`,
    discarded: (n) => `${n} favorites discarded due to conflicts`,
    removed: 'Substitution removed',
    clearedFavorites: (n) => `${n} favorite substitutions removed`,
  },
};

const toast = (page, text) => page.getByTestId('toasts').getByText(text, { exact: true });
const rowOf = (page, name) => page.getByTestId('favorite-row').filter({ has: page.getByTestId('favorite-name').getByText(name, { exact: true }) });
const shot = (page, name) => page.screenshot({ path: join(LOGS, `${name}.png`) });

async function openFavouritesStep(page) {
  await page.getByTestId('step-import-favorites').click();
  await page.getByTestId('favorites-page').waitFor();
}

describe('the favourites page', { timeout: 240_000 }, () => {
  let browser;
  let work;
  let library;
  let folder;
  let copyName;

  before(async () => {
    mkdirSync(LOGS, { recursive: true });
    browser = await launchChromium();
    work = await mkdtemp(join(tmpdir(), 'delva-e2e-favourites-page-'));
    library = join(work, 'library');
    execFileSync(generatorBinary(), [`--out=${library}`, '--size=small']);
    // The generated folder has one favourite per object; a copy of one under another name gives
    // the object two favourites that change the same properties.
    folder = join(work, 'favorites');
    cpSync(join(library, 'favorites'), folder, { recursive: true });
    const original = readdirSync(join(folder, 'AddPars'))
      .filter((name) => name.startsWith('Favorite - '))
      .sort()[0];
    assert.ok(original, 'the generated folder has no favourite');
    copyName = `Favorite - 901 - Cópia - ${original.split(' - ').at(-1)}`;
    copyFileSync(join(folder, 'AddPars', original), join(folder, 'AddPars', copyName));
  });

  after(async () => {
    await browser?.close();
    if (work) await rm(work, { recursive: true, force: true });
  });

  const loadLibrary = (native) => loadGeneratedLibrary(native, library);

  it('warns without properties and asks for no folder', async () => {
    await withMainPage(browser, async ({ page, delva }) => {
      const hooks = hooksOf(delva);
      await openFavouritesStep(page);
      await page.getByTestId('favorites-no-folder').waitFor();
      await page.getByTestId('favorites-select-folder').click();
      await toast(page, TEXTS.pt.noProperties).waitFor();
      assert.deepEqual(await hooks.dialogs(), []);
      await page.getByTestId('favorites-no-folder').waitFor();
    });
  });

  for (const language of ['pt', 'en']) {
    const texts = TEXTS[language];
    it(`scans, selects, applies and manages the substitutions (${language})`, async () => {
      await withMainPage(
        browser,
        async ({ page, native, delva }) => {
          const hooks = hooksOf(delva);
          const files = await native.call('scan_favorites_folder_cmd', { folderPath: folder });
          const previews = await Promise.all(files.map((f) => native.call('preview_favorite_import', { favoritePath: f.path })));
          const changing = (p) => p.matches.some((m) => m.status === 'matched');
          const withChanges = previews.filter(changing).length;

          await openFavouritesStep(page);
          await hooks.answerDialogs([folder]);
          await page.getByTestId('favorites-select-folder').click();
          await toast(page, texts.found(files.length)).waitFor();
          await untilText(page, 'stat-total', files.length);
          await untilText(page, 'stat-with-changes', withChanges);
          await untilText(page, 'stat-selected', 0);
          assert.equal(await page.getByTestId('favorites-analysing').count(), 0);
          assert.deepEqual((await hooks.dialogs()).map((d) => [d.kind, d.defaultPath]), [['folder', folder]]);

          // Select all takes the first favourite of the object with two, and every other one.
          await page.getByTestId('favorites-select-all').click();
          await untilText(page, 'stat-selected', withChanges - 1);
          const copied = files.find((f) => f.path.endsWith(copyName));
          const later = files.filter((f) => f.object_name === copied.object_name)[1];
          const copy = rowOf(page, later.name);
          assert.equal(await copy.getAttribute('data-selected'), 'false');
          await copy.getByTestId('favorite-checkbox').click();
          await untilText(page, 'stat-selected', withChanges);
          await copy.getByTestId('favorite-discarded').waitFor();
          assert.equal(await copy.getAttribute('data-conflicting'), 'true');
          assert.match(await page.getByTestId('favorites-apply').textContent(), new RegExp(`\\(${withChanges - 1}\\)`));

          // The preview of the copy, then the screenshots of the page with a preview open.
          await copy.click();
          await page.getByTestId('preview-matched').waitFor();
          await shot(page, `favourites-preview-${language}-1200x800`);
          await page.setViewportSize({ width: 900, height: 600 });
          await shot(page, `favourites-preview-${language}-900x600`);
          await page.setViewportSize({ width: 1200, height: 800 });
          const laterPreview = previews[files.indexOf(later)];
          const unmatched = page.getByTestId('preview-unmatched');
          await unmatched.getByRole('button').click();
          assert.match(await unmatched.textContent(), new RegExp(laterPreview.unmatched[0].name));

          const applied = files
            .map((f, at) => ({ f, p: previews[at] }))
            .filter(({ f, p }) => changing(p) && f.path !== later.path);
          const changes = applied.reduce((sum, { p }) => sum + p.matches.filter((m) => m.status === 'matched').length, 0);
          await page.getByTestId('favorites-apply').click();
          await toast(page, texts.changed(changes)).waitFor();
          await toast(page, texts.discarded(1)).waitFor();
          await untilText(page, 'stat-selected', 0);
          // The previews stay as they were.
          await untilText(page, 'stat-with-changes', withChanges);

          // The panel lists what the native side holds.
          const summary = await native.call('get_granular_summary');
          assert.ok(summary.groups.length > 0);
          const panel = page.getByTestId('active-substitutions');
          await untilText(page, 'substitutions-count', `(${summary.groups.length})`);
          await panel.getByTestId('substitutions-toggle').click();
          // Drawn through the long list once it has its size: the first groups, in the native order.
          await panel.getByTestId('substitution-meaning').first().waitFor();
          const meanings = await panel.getByTestId('substitution-meaning').allTextContents();
          assert.ok(meanings.length > 0 && meanings.length <= summary.groups.length);
          assert.deepEqual(meanings, summary.groups.slice(0, meanings.length).map((g) => g.meaning));

          // A manual value on one meaning gives its group a second layer.
          const layered = summary.groups[0];
          await native.call('search_and_replace', {
            pattern: layered.meaning,
            mode: 'exact',
            caseSensitive: true,
            typeFilter: '',
            newValue: '42',
          });
          await page.getByTestId('step-welcome').click();
          await openFavouritesStep(page);
          await page.getByTestId('substitutions-toggle').click();
          const group = panel.getByTestId('substitution-group').filter({ hasText: layered.meaning }).first();
          await group.getByTestId('substitution-layers').click();
          const layers = group.getByTestId('substitution-layer');
          assert.equal(await layers.count(), 2);
          assert.match(await layers.nth(0).textContent(), /42/);
          await panel.scrollIntoViewIfNeeded();
          await shot(page, `favourites-substitutions-${language}-1200x800`);
          await page.setViewportSize({ width: 900, height: 600 });
          await panel.scrollIntoViewIfNeeded();
          await shot(page, `favourites-substitutions-${language}-900x600`);
          await page.setViewportSize({ width: 1200, height: 800 });

          // One single-layer group removed.
          const single = summary.groups.slice(0, 5).find((g) => g.layers.length === 1 && g.meaning !== layered.meaning);
          const row = panel.getByTestId('substitution-group').filter({ has: page.getByTestId('substitution-meaning').getByText(single.meaning, { exact: true }) });
          await row.getByTestId('substitution-remove').click();
          await toast(page, texts.removed).waitFor();
          await untilText(page, 'substitutions-count', `(${summary.groups.length - 1})`);
          const after = await native.call('get_granular_summary');
          assert.ok(!after.groups.some((g) => g.meaning === single.meaning));
          assert.equal((await native.call('get_history_state')).undo, 'history.removeReplacement');

          // The favourite ones cleared: only the manual value is left, and the button is gone.
          await panel.getByTestId('substitutions-clear-favorites').click();
          await toast(page, texts.clearedFavorites(after.favoritesCount)).waitFor();
          await untilText(page, 'substitutions-count', '(1)');
          assert.equal(await panel.getByTestId('substitutions-clear-favorites').count(), 0);
          assert.equal(await panel.getByTestId('substitutions-clear-manual').count(), 0);
          assert.equal((await native.call('get_granular_summary')).manualCount, 1);

          // Undone from the header, the favourite ones are back in the panel.
          await page.getByTestId('undo').click();
          await untilText(page, 'substitutions-count', `(${after.groups.length})`);
          await page.getByTestId('substitutions-clear-favorites').waitFor();
        },
        { prepare: loadLibrary, context: { locale: texts.locale, viewport: { width: 1200, height: 800 } } },
      );
    });
  }

  it('shows a favourite whose preview failed without a checkbox and leaves it out of select all', async () => {
    // The folder of the fixtures, whose "Broken - Door" is readable when the folder is listed
    // and broken by the time its preview is asked, as when a file is rewritten meanwhile.
    const broken = join(work, 'fixture-favorites');
    cpSync(join(fixtures, 'favorites'), broken, { recursive: true });
    const brokenFile = join(broken, 'AddPars', 'Broken - Door.xml');
    writeFileSync(brokenFile, '<AddPar><Parameters><Length Name="A"><Value>2</Value></Length></Parameters></AddPar>');
    await withMainPage(
      browser,
      async ({ page, native, delva }) => {
        await page.route('**/ipc/scan_favorites_folder_cmd', async (route) => {
          const response = await route.fetch();
          copyFileSync(join(fixtures, 'favorites', 'AddPars', 'Broken - Door.xml'), brokenFile);
          await route.fulfill({ response });
        });
        await openFavouritesStep(page);
        await hooksOf(delva).answerDialogs([broken]);
        await page.getByTestId('favorites-select-folder').click();
        await page.getByTestId('toasts').getByText(/favoritos encontrados/).waitFor();
        // Listed now, the broken file is left out.
        const files = await native.call('scan_favorites_folder_cmd', { folderPath: broken });
        await toast(page, TEXTS.pt.found(files.length + 1)).waitFor();
        const row = page.locator(`[data-testid="favorite-row"][data-path="${brokenFile}"]`);
        await row.getByTestId('favorite-no-checkbox').waitFor();
        assert.equal(await row.getByTestId('favorite-checkbox').count(), 0);

        const previews = await Promise.all(files.map((f) => native.call('preview_favorite_import', { favoritePath: f.path })));
        const withChanges = previews.filter((p) => p.matches.some((m) => m.status === 'matched')).length;
        assert.ok(withChanges > 0);
        await untilText(page, 'stat-with-changes', withChanges);
        await page.getByTestId('favorites-select-all').click();
        await untilText(page, 'stat-selected', withChanges);
        assert.equal(await row.getAttribute('data-selected'), 'false');
        await row.click();
        await page.getByTestId('preview-empty').waitFor();
      },
      {
        prepare: (native) => native.call('load_properties', { path: join(fixtures, 'properties', 'favourite_objects.json') }),
        refused: ['preview_favorite_import'],
      },
    );
  });

  it('offers clear manual on the search page, and not clear favourites', async () => {
    await withMainPage(
      browser,
      async ({ page, native }) => {
        const [file] = await native.call('scan_favorites_folder_cmd', { folderPath: folder });
        const preview = await native.call('preview_favorite_import', { favoritePath: file.path });
        await native.call('apply_multiple_favorites', { favoritePaths: [file.path] });
        const meaning = preview.matches.find((m) => m.status === 'matched').json_meaning;
        await native.call('search_and_replace', {
          pattern: meaning,
          mode: 'exact',
          caseSensitive: true,
          typeFilter: '',
          newValue: '7',
        });
        const before = await native.call('get_granular_summary');
        assert.ok(before.favoritesCount > 0 && before.manualCount > 0);

        await page.getByTestId('step-search').click();
        const panel = page.locator('[data-testid="active-substitutions"][data-context="search"]');
        await panel.getByTestId('substitutions-clear-manual').waitFor();
        assert.equal(await panel.getByTestId('substitutions-clear-favorites').count(), 0);
        await panel.getByTestId('substitutions-toggle').click();
        await panel.scrollIntoViewIfNeeded();
        await shot(page, 'favourites-substitutions-search-pt-1200x800');
        await panel.getByTestId('substitutions-clear-manual').click();
        await toast(page, `${before.manualCount} substituições únicas removidas`).waitFor();
        await panel.getByTestId('substitutions-clear-manual').waitFor({ state: 'detached' });
        const after = await native.call('get_granular_summary');
        assert.deepEqual([after.favoritesCount, after.manualCount], [before.favoritesCount, 0]);
        assert.equal((await native.call('get_history_state')).undo, 'history.clearReplacements');
      },
      { prepare: loadLibrary, context: { viewport: { width: 1200, height: 800 } } },
    );
  });
});

// The search page in Chromium against the real native side: a properties file of our own (250
// pens of door frames, ten texts and ten switches) with the small generated library's pens as
// the new attributes. Searches page through the hits, the replace bar follows the selection,
// replacements are recorded natively as manual ones and undone through the header, and the
// replacements file goes through the native dialogs. Opening another project leaves neither
// rows, nor a selection, nor processing figures of the closed one.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchChromium } from '../support/browser.mjs';
import { generatorBinary, loadGeneratedLibrary } from '../support/commands.mjs';
import { eventually, hooksOf } from '../support/hooks.mjs';
import { untilText, withMainPage } from '../support/main_page.mjs';

const pad = (n) => String(n).padStart(3, '0');
const PROPERTIES = [
  ...Array.from({ length: 250 }, (_, n) => ({ meaning: `Porta ${pad(n)}/caneta_aro`, type: 'PenColor', value: 1 })),
  ...Array.from({ length: 10 }, (_, n) => ({ meaning: `Porta ${pad(n)}/acabamento`, type: 'String', value: 'Pinho' })),
  ...Array.from({ length: 10 }, (_, n) => ({ meaning: `Porta ${pad(n)}/mostrar`, type: 'Boolean', value: true })),
];

describe('the search page', { timeout: 180_000 }, () => {
  let browser;
  let work;
  let library;
  let properties;

  before(async () => {
    work = await mkdtemp(join(tmpdir(), 'delva-e2e-search-'));
    library = join(work, 'library');
    execFileSync(generatorBinary(), [`--out=${library}`, '--size=small']);
    properties = join(work, 'portas.json');
    await writeFile(properties, JSON.stringify(PROPERTIES));
    browser = await launchChromium();
  });
  after(async () => {
    await browser?.close();
    if (work) await rm(work, { recursive: true, force: true });
  });

  /** The library's attributes and our properties loaded before the page opens. */
  const prepare =
    (more = async () => {}) =>
    async (native) => {
      assert.equal(await loadGeneratedLibrary(native, library, properties), PROPERTIES.length);
      await more(native);
    };

  const openSearch = async (page, delva) => {
    await hooksOf(delva).clickMenu('go_search');
    await page.getByTestId('search-field').waitFor();
  };
  const search = async (page, query) => {
    await page.getByTestId('search-field').fill(query);
    await page.getByTestId('search-total').waitFor();
  };
  const rows = (page) => page.getByTestId('result-row');
  const meanings = (page) => rows(page).locator('td:nth-child(2)').allTextContents();

  it('pages through 250 hits, and the page field takes only the pages there are', async () => {
    await withMainPage(
      browser,
      async ({ page, delva }) => {
        await openSearch(page, delva);
        await search(page, 'caneta_aro');
        await untilText(page, 'search-total', '250 resultados');
        assert.equal(await rows(page).count(), 100);
        await untilText(page, 'page-count', '/ 3');

        // The page's box selects its hundred rows, half-checked after one is taken out, and empties
        // the selection once all are chosen.
        const pageBox = page.getByRole('checkbox', { name: 'Seleccionar as linhas desta página' });
        await pageBox.click();
        await untilText(page, 'replace-selected', 'Substituir seleccionados (100)');
        await rows(page).first().getByRole('checkbox').click();
        await untilText(page, 'replace-selected', 'Substituir seleccionados (99)');
        assert.equal(await pageBox.getAttribute('aria-checked'), 'mixed');
        await pageBox.click();
        await untilText(page, 'replace-selected', 'Substituir seleccionados (100)');
        await pageBox.click();
        await untilText(page, 'replace-selected', 'Substituir seleccionados (0)');

        const field = page.getByTestId('page-field');
        await field.fill('3');
        await field.press('Enter');
        await page.waitForFunction(() => document.querySelectorAll('[data-testid="result-row"]').length === 50);
        assert.equal((await meanings(page))[0], 'Porta 200/caneta_aro');
        assert.equal(await field.inputValue(), '3');

        for (const wrong of ['4', 'dois', '0']) {
          await field.fill(wrong);
          await field.press('Enter');
          await page.waitForFunction(() => document.querySelector('[data-testid="page-field"]').value === '3');
        }
        assert.equal(await rows(page).count(), 50);

        await page.getByRole('button', { name: 'Primeira página' }).click();
        await page.waitForFunction(() => document.querySelector('[data-testid="page-field"]').value === '1');
        assert.equal((await meanings(page))[0], 'Porta 000/caneta_aro');
        await page.getByRole('button', { name: 'Página seguinte' }).click();
        await page.waitForFunction(() => document.querySelector('[data-testid="page-field"]').value === '2');
        assert.equal((await meanings(page))[0], 'Porta 100/caneta_aro');

        // A query of blanks asks for a query and shows no hits.
        await page.getByTestId('search-field').fill('   ');
        await untilText(page, 'search-empty', 'Escreva para procurar propriedades pelo nome');
        await page.getByTestId('search-total').waitFor({ state: 'detached' });
      },
      { prepare: prepare() },
    );
  });

  it('disables both replace buttons for a selection of mixed types', async () => {
    await withMainPage(
      browser,
      async ({ page, delva }) => {
        await openSearch(page, delva);
        await search(page, 'porta 001/');
        // One pen and one text of the same door.
        await rows(page).filter({ hasText: 'caneta_aro' }).click();
        await rows(page).filter({ hasText: 'acabamento' }).click();
        await untilText(page, 'replace-warning', 'A selecção tem tipos diferentes: escolha um tipo no filtro para substituir');
        assert.equal(await page.getByTestId('replace-selected').isDisabled(), true);
        assert.equal(await page.getByTestId('replace-all').isDisabled(), true);

        // The type filter decides instead: the pens get a choice of the new pens.
        await page.getByRole('combobox', { name: 'Tipo' }).selectOption('PenColor');
        await untilText(page, 'search-total', '1 resultados');
        const options = await page.getByTestId('replace-bar').locator('option').allTextContents();
        assert.equal(options[0], 'Escolher valor…');
        assert.ok(options.slice(1).every((label) => /^-?\d+ \| /.test(label)), options.slice(0, 5).join(', '));
      },
      { prepare: prepare() },
    );
  });

  it('asks for a type mapping when the pens have none', async () => {
    await withMainPage(
      browser,
      async ({ page, delva }) => {
        await openSearch(page, delva);
        await page.getByRole('combobox', { name: 'Tipo' }).selectOption('PenColor');
        await search(page, 'caneta');
        await untilText(
          page,
          'replace-warning',
          'Este tipo de propriedade ainda não tem tipo de atributo: defina-o em «Rever atributos»',
        );
      },
      { prepare: prepare((native) => native.call('clear_type_mappings')) },
    );
  });

  it('records replacements as manual ones and undoes them through the header', async () => {
    await withMainPage(
      browser,
      async ({ page, native, delva }) => {
        await openSearch(page, delva);
        await search(page, 'acabamento');
        await rows(page).nth(3).click();
        await rows(page).nth(1).click();
        await page.getByTestId('replace-value').fill('Carvalho');
        await page.getByTestId('replace-selected').click();
        await page.getByRole('status').filter({ hasText: '2 valores substituídos' }).waitFor();
        assert.deepEqual(await native.call('get_granular_replacements'), [
          { meaning: 'Porta 003/acabamento', property_type: 'String', new_value: 'Carvalho', source: 'manual', needs_review: false },
          { meaning: 'Porta 001/acabamento', property_type: 'String', new_value: 'Carvalho', source: 'manual', needs_review: false },
        ]);
        // The page searched again: the two rows show their new value, in the colour of a manual value.
        await page.waitForFunction(
          () => [...document.querySelectorAll('[data-testid="result-value"]')].filter((c) => c.textContent.trim() === 'Carvalho').length === 2,
        );

        await page.getByTestId('undo').click();
        await eventually(async () => (await native.call('get_granular_replacements_count')) === 0, 'the undo');
        // The page, built anew, searches again: the rows show their own values.
        await page.waitForFunction(() => {
          const cells = [...document.querySelectorAll('[data-testid="result-value"]')];
          return cells.length === 10 && cells.every((c) => c.textContent.trim() === 'Pinho');
        });

        // Every hit of every page under the pen filter, with a pen chosen from the new pens.
        await page.getByTestId('search-field').waitFor();
        await page.getByRole('combobox', { name: 'Tipo' }).selectOption('PenColor');
        await search(page, 'caneta_aro');
        const pen = await page.getByTestId('replace-bar').locator('option').nth(3).getAttribute('value');
        await page.getByTestId('replace-bar').getByRole('combobox').selectOption(pen);
        await page.getByTestId('replace-all').click();
        await page.getByRole('status').filter({ hasText: '250 valores substituídos' }).waitFor();
        const manual = await native.call('get_granular_replacements');
        assert.equal(manual.length, 250);
        assert.ok(manual.every((r) => r.source === 'manual' && r.new_value === pen && r.property_type === 'PenColor'));

        await page.getByTestId('undo').click();
        await eventually(async () => (await native.call('get_granular_replacements_count')) === 0, 'the second undo');
      },
      { prepare: prepare() },
    );
  });

  it('shows neither the rows, the selection nor the figures of a project opened before another', async () => {
    // The second project's properties stand where the first's do: a selection kept across the
    // open would name one of them.
    const first = join(work, 'Portas.delva');
    const second = join(work, 'Janelas.delva');
    const windows = join(work, 'janelas.json');
    await writeFile(windows, JSON.stringify(PROPERTIES.map((p) => ({ ...p, meaning: p.meaning.replace('Porta', 'Janela') }))));
    await withMainPage(
      browser,
      async ({ page, native, delva }) => {
        const hooks = hooksOf(delva);
        const open = async (path, name) => {
          await hooks.answerDialogs([path]);
          await hooks.clickMenu('open_project');
          await untilText(page, 'project-name', name);
        };
        const openExport = async () => {
          await hooks.clickMenu('go_export');
          await page.getByTestId('export-page').waitFor();
        };

        await open(first, 'Portas');
        await openExport();
        await page.getByTestId('process-button').click();
        await untilText(page, 'stats-total', '270');
        await openSearch(page, delva);
        await search(page, 'acabamento');
        await rows(page).first().click();
        await page.getByTestId('replace-value').fill('Carvalho');
        await untilText(page, 'replace-selected', 'Substituir seleccionados (1)');

        await open(second, 'Janelas');
        await openExport();
        await untilText(page, 'json-card-text', 'Processe os mapeamentos para exportar as propriedades');
        assert.equal(await page.getByTestId('stats-panel').count(), 0);
        await openSearch(page, delva);
        await untilText(page, 'search-total', '10 resultados');
        assert.deepEqual((await meanings(page)).slice(0, 2), ['Janela 000/acabamento', 'Janela 001/acabamento']);
        assert.equal(await page.locator('[data-testid="result-row"][aria-selected="true"]').count(), 0);
        await untilText(page, 'replace-selected', 'Substituir seleccionados (0)');
        assert.equal(await page.getByTestId('replace-selected').isDisabled(), true);
        assert.equal(await page.getByTestId('replace-value').inputValue(), 'Carvalho', 'the typed value stays');

        // A replace takes what the user selected in this project, and nothing else.
        await rows(page).nth(3).click();
        await page.getByTestId('replace-selected').click();
        await page.getByRole('status').filter({ hasText: '1 valores substituídos' }).waitFor();
        assert.deepEqual(await native.call('get_granular_replacements'), [
          { meaning: 'Janela 003/acabamento', property_type: 'String', new_value: 'Carvalho', source: 'manual', needs_review: false },
        ]);
      },
      {
        prepare: prepare(async (native) => {
          await native.call('save_project_as', { path: first });
          await native.call('load_properties', { path: windows });
          await native.call('save_project_as', { path: second });
          await native.call('new_project');
        }),
        // The export page's XML card asks for a preview the library's unchanged file refuses.
        refused: ['preview_attribute_export'],
      },
    );
  });

  it('saves the replacements through the save dialog and loads them back through the open dialog', async () => {
    await withMainPage(
      browser,
      async ({ page, native, delva }) => {
        const hooks = hooksOf(delva);
        const file = join(work, 'guardadas.json');
        await native.call('search_and_replace', {
          pattern: 'mostrar',
          mode: 'contains',
          caseSensitive: false,
          typeFilter: null,
          newValue: 'false',
        });
        await openSearch(page, delva);
        await hooks.answerDialogs([file]);
        await page.getByTestId('save-replacements').click();
        await page.getByRole('status').filter({ hasText: '10 substituições guardadas' }).waitFor();
        const save = (await hooks.dialogs()).at(-1);
        assert.equal(save.kind, 'save');
        assert.equal(save.defaultPath, 'substituicoes.json');
        assert.deepEqual(save.filters, [{ name: 'Ficheiros JSON', extensions: ['json'] }]);
        const saved = JSON.parse(await readFile(file, 'utf8'));
        assert.equal(saved.length, 10);

        await native.call('clear_granular_replacements');
        await hooks.answerDialogs([file]);
        await page.getByTestId('load-replacements').click();
        await page.getByRole('status').filter({ hasText: '10 substituições carregadas' }).waitFor();
        assert.equal((await hooks.dialogs()).at(-1).kind, 'open');
        assert.deepEqual(await native.call('get_granular_replacements'), saved);
        // The panel of this page lists them again.
        await page.getByText('Substituições activas', { exact: false }).first().waitFor();
      },
      { prepare: prepare() },
    );
  });

  it('puts the focus on the search field for the menu\'s find, on the replace bar for its replace', async () => {
    await withMainPage(
      browser,
      async ({ page, delva }) => {
        const focused = (id) => page.waitForFunction((want) => document.activeElement?.getAttribute('data-testid') === want, id);
        await hooksOf(delva).clickMenu('find');
        await focused('search-field');
        await search(page, 'acabamento');
        await hooksOf(delva).clickMenu('replace');
        await focused('replace-value');
        await hooksOf(delva).clickMenu('go_export');
        await hooksOf(delva).clickMenu('find');
        await focused('search-field');
      },
      // The export page shown on the way previews changes the library does not have.
      { prepare: prepare(), refused: ['preview_attribute_export'] },
    );
  });
});

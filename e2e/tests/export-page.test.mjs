// The export page in Chromium against the real native side: processing and its statistics, the
// processed properties written through the save dialog, the XML card for no file, for a file
// without changes and for a revised one, and the sheet that writes the XML with its zone stamps
// and parameter files (the hand-worked fixture of tests/fixtures/export).

import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { copyFile, mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchChromium } from '../support/browser.mjs';
import { loadGeneratedLibrary } from '../support/commands.mjs';
import { EXPECTED, SOURCE, filesBelow, openWithRevision } from '../support/export_fixture.mjs';
import { eventually, hooksOf } from '../support/hooks.mjs';
import { generateLibrary } from '../support/job.mjs';
import { parseWithSources, propertyObjects } from '../support/json_source.mjs';
import { untilText, withMainPage } from '../support/main_page.mjs';

const NO_CHANGES = ['preview_attribute_export'];
const toast = (page, text) => page.locator('[data-testid="toasts"]').getByText(text, { exact: false }).waitFor();
const ptNumber = (n) => new Intl.NumberFormat('pt-PT').format(n);

/** Resolves once the element of the test id reads `expected` as shown, its blanks and line breaks as one blank. */
async function untilWords(page, testId, expected) {
  const words = ([id]) => document.querySelector(`[data-testid="${id}"]`)?.innerText.replace(/\s+/g, ' ').trim();
  try {
    await page.waitForFunction(
      ([id, want]) => document.querySelector(`[data-testid="${id}"]`)?.innerText.replace(/\s+/g, ' ').trim() === want,
      [testId, expected],
    );
  } catch (error) {
    assert.equal(await page.evaluate(words, [testId]), expected, error.message);
  }
}

describe('the export page', { timeout: 240_000 }, () => {
  let browser;
  let work;
  let library;
  let exportable;

  before(async () => {
    work = await mkdtemp(join(tmpdir(), 'delva-e2e-export-page-'));
    // The generated values Archicad would refuse go under a type it does not check.
    ({ folder: library, properties: exportable } = await generateLibrary(work));
    browser = await launchChromium();
  });
  after(async () => {
    await browser?.close();
    if (work) await rm(work, { recursive: true, force: true });
  });

  const loadLibrary = async (native) => {
    await loadGeneratedLibrary(native, library, exportable);
    await native.call('generate_value_mappings');
  };

  /** `source` loaded as the new file with the fixture's revision, through a project the native side opens. */
  /** `source` loaded as the new file with the fixture's revision. */
  const revised = (source) => async (native) => {
    await native.call('load_attributes', { path: source, isOriginal: false });
    await openWithRevision(native.call, join(work, `revised-${Date.now()}.delva`));
  };

  const openExport = async (page, delva) => {
    await hooksOf(delva).clickMenu('go_export');
    await page.getByTestId('export-page').waitFor();
  };

  it('processes the mappings, shows the statistics and writes the processed properties', async () => {
    await withMainPage(
      browser,
      async ({ page, native, delva }) => {
        const hooks = hooksOf(delva);
        await openExport(page, delva);
        await untilText(page, 'json-card-text', 'Processe os mapeamentos para exportar as propriedades');
        assert.equal(await page.getByTestId('export-json-button').isDisabled(), true);
        // The menu's export does nothing before a processing.
        await hooks.clickMenu('export');
        await page.waitForTimeout(300);
        assert.deepEqual(await hooks.dialogs(), []);

        await hooks.clickMenu('process_mappings');
        await page.getByTestId('stats-panel').waitFor();
        const stats = await native.call('get_processing_stats');
        assert.ok(stats.properties_changed > 0 && stats.properties_changed < stats.total_properties);
        await untilText(page, 'stats-total', ptNumber(stats.total_properties));
        await untilText(page, 'stats-changed', ptNumber(stats.properties_changed));
        await untilText(page, 'json-card-text', `${stats.properties_changed} propriedades alteradas prontas a exportar`);
        const comparison = await native.call('get_comparison_stats');
        const typeRows = page.getByTestId('stats-by-type').locator('tbody tr');
        assert.equal(await typeRows.count(), comparison.by_type.length);

        const out = join(work, 'processadas.json');
        await hooks.answerDialogs([out]);
        await page.getByTestId('export-json-button').click();
        await toast(page, `Propriedades exportadas (${stats.total_properties})`);
        const save = (await hooks.dialogs()).at(-1);
        assert.equal(save.kind, 'save');
        assert.equal(save.defaultPath, 'propriedades-processadas.json');
        assert.deepEqual(save.filters, [{ name: 'Ficheiros JSON', extensions: ['json'] }]);

        // What the page wrote is what the native export writes, and it reads back.
        const direct = join(work, 'directo.json');
        await native.call('save_processed_properties', { path: direct });
        assert.ok((await readFile(out)).equals(await readFile(direct)));
        const written = propertyObjects(parseWithSources(await readFile(out, 'utf8')));
        assert.equal(written.length, stats.total_properties);
      },
      { prepare: loadLibrary, refused: NO_CHANGES },
    );
  });

  it('writes the values replaced on the search page into the processed properties', async () => {
    await withMainPage(
      browser,
      async ({ page, native, delva }) => {
        const hooks = hooksOf(delva);
        await hooks.clickMenu('go_search');
        await page.getByRole('combobox', { name: 'Tipo' }).selectOption('PenColor');
        await page.getByTestId('search-field').fill('pen');
        await page.getByTestId('search-total').waitFor();
        const hits = await native.call('search_properties', { pattern: 'pen', mode: 'contains', caseSensitive: false, typeFilter: 'PenColor' });
        const pen = await page.getByTestId('replace-bar').locator('option').nth(5).getAttribute('value');
        await page.getByTestId('replace-bar').getByRole('combobox').selectOption(pen);
        await page.getByTestId('replace-all').click();
        await toast(page, `${hits.length} valores substituídos`);

        await hooks.clickMenu('process_mappings');
        await page.getByTestId('stats-panel').waitFor();
        const out = join(work, 'com-substituicoes.json');
        await hooks.answerDialogs([out]);
        await hooks.clickMenu('export');
        await toast(page, 'Propriedades exportadas');
        const written = propertyObjects(parseWithSources(await readFile(out, 'utf8')));
        const replaced = new Set(hits.map((h) => h.index));
        written.forEach((o, index) => {
          if (replaced.has(index)) assert.deepEqual(o.get('value'), { number: pen }, o.get('meaning'));
        });
      },
      { prepare: loadLibrary, refused: NO_CHANGES },
    );
  });

  it('has no XML to export without a new attribute file, and the menu says why', async () => {
    await withMainPage(
      browser,
      async ({ page, delva }) => {
        await openExport(page, delva);
        await untilText(page, 'xml-card-text', 'Carregue o XML dos atributos novos para o exportar');
        assert.equal(await page.getByTestId('xml-open-button').isDisabled(), true);
        await hooksOf(delva).clickMenu('export_xml');
        await toast(page, 'Carregue primeiro o XML dos atributos novos');
        assert.equal(await page.getByTestId('xml-sheet').count(), 0);
      },
      { refused: NO_CHANGES },
    );
  });

  it('exports every attribute of a file without changes under the complete name', async () => {
    await withMainPage(
      browser,
      async ({ page, native, delva }) => {
        const hooks = hooksOf(delva);
        await openExport(page, delva);
        await untilText(page, 'xml-card-text', 'Sem alterações nos atributos novos: pode exportar todos');
        await hooks.clickMenu('export_xml');
        await page.getByTestId('xml-sheet').waitFor();
        await untilText(page, 'xml-scope-hint', 'Os atributos novos não têm alterações: o XML leva todos os atributos.');
        assert.equal(await page.getByTestId('xml-sheet').getByRole('radiogroup').count(), 0);
        const plan = await native.call('preview_attribute_export', { scope: 'all' });

        const folder = join(work, 'todos');
        await mkdir(folder);
        await hooks.answerDialogs([join(folder, 'Todos.xml')]);
        await page.getByTestId('xml-save').click();
        await toast(page, `XML exportado: ${plan.items.length} atributos.`);
        await page.getByTestId('xml-sheet').waitFor({ state: 'detached' });
        assert.equal((await hooks.dialogs()).at(-1).defaultPath, 'Atributos-Delva-completo.xml');
        assert.ok(existsSync(join(folder, 'Todos.xml')));
      },
      { prepare: loadLibrary, refused: NO_CHANGES },
    );
  });

  it('writes the revised fixture with its zone stamp chosen by suggestion and its parameter files', async () => {
    await withMainPage(
      browser,
      async ({ page, delva }) => {
        const hooks = hooksOf(delva);
        const expectedPlan = JSON.parse(await readFile(join(EXPECTED, 'plan.json'), 'utf8'));
        await openExport(page, delva);
        await untilText(page, 'xml-card-text', `${expectedPlan.items.length} atributos alterados prontos a exportar`);
        await page.getByTestId('xml-open-button').click();
        const sheet = page.getByTestId('xml-sheet');
        await sheet.waitFor();
        const stamp = sheet.getByRole('combobox', { name: 'Escritórios' });
        assert.equal(await stamp.inputValue(), 'AddPars/Zone - Escritórios - Carimbo.xml');
        assert.equal(
          await stamp.locator('option:checked').textContent(),
          'Escritórios - Carimbo · sugerida',
        );
        await untilWords(page, 'left-behind', 'Atributos a apagar depois ' +
          'Estes atributos mudaram para um índice livre; o XML não apaga atributos, por isso os antigos ficam no projecto com o mesmo nome (o Archicad acrescenta « (1)» ao novo). Apague-os no Gestor de Atributos. ' +
          'Vegetais 7 · Cotas Tramas 12 · Betão');
        assert.equal(await sheet.getByTestId('plan-item').count(), expectedPlan.items.length);

        // To every attribute and back: the choice stays.
        await sheet.getByRole('radio', { name: 'Todos os atributos' }).click();
        await page.getByTestId('xml-scope-hint').waitFor();
        await sheet.getByRole('radio', { name: 'Só as alterações' }).click();
        await page.getByTestId('xml-scope-hint').waitFor({ state: 'detached' });
        assert.equal(await stamp.inputValue(), 'AddPars/Zone - Escritórios - Carimbo.xml');

        const out = join(work, 'revisto');
        await mkdir(out);
        await hooks.answerDialogs([join(out, 'Exportado.xml')]);
        await page.getByTestId('xml-save').click();
        await toast(page, `XML exportado: ${expectedPlan.items.length} atributos. Importe-o no Gestor de Atributos com «Por Índice».`);
        assert.equal((await hooks.dialogs()).at(-1).defaultPath, 'Atributos-Delva.xml');
        assert.deepEqual(await filesBelow(out), ['AddPars/Texture.jpg', 'AddPars/Zone Stamp.xml', 'Exportado.xml']);
        assert.ok((await readFile(join(out, 'Exportado.xml'))).equals(await readFile(join(EXPECTED, 'attributes.xml'))));
        for (const file of ['AddPars/Texture.jpg', 'AddPars/Zone Stamp.xml']) {
          assert.ok((await readFile(join(out, file))).equals(await readFile(join(EXPECTED, file))), file);
        }
      },
      { prepare: revised(SOURCE) },
    );
  });

  it('keeps the save disabled when the source folder has no zone file to choose', async () => {
    const alone = join(work, 'sozinho');
    await mkdir(alone, { recursive: true });
    await copyFile(SOURCE, join(alone, 'attributes.xml'));
    await withMainPage(
      browser,
      async ({ page, delva }) => {
        const hooks = hooksOf(delva);
        // From the Welcome page: the menu opens the step and its sheet at once.
        await hooks.clickMenu('export_xml');
        await page.getByTestId('xml-sheet').waitFor();
        await untilWords(
          page,
          'zone-stamps',
          'Selos das categorias de zona (1) O Archicad recusa o XML sem o ficheiro do selo de cada categoria de zona, e a pasta AddPars junto do XML de origem não tem nenhum. Volte a carregar o XML a partir da pasta onde o Archicad o exportou.',
        );
        const save = page.getByTestId('xml-save');
        assert.equal(await save.isDisabled(), true);
        assert.equal(await save.getAttribute('title'), 'Escolha o selo de cada categoria de zona');
        await save.click({ force: true });
        await page.waitForTimeout(200);
        assert.deepEqual(await hooks.dialogs(), []);
        await eventually(async () => (await page.getByTestId('xml-sheet').count()) === 1, 'the sheet to stay');
      },
      { prepare: revised(join(alone, 'attributes.xml')) },
    );
  });
});

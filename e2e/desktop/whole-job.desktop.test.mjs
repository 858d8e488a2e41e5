// The job's main path in the real desktop window, under a virtual X server through WebKitGTK's
// WebDriver: the three files loaded through the Load step's buttons and the desktop open dialog,
// a renumbering on the review page, the value mappings generated, processing and both exports
// through the desktop save dialog, the project saved with ctrl+S pressed on the X keyboard, a
// new project and the saved one opened again from the native Open Recent menu, which exports
// the same properties. Every step is reached through the native menu's Flow items; the
// program's commands only check what the steps did.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { desktopAvailable, eventually, startDesktop } from '../support/desktop.mjs';
import { generateLibrary } from '../support/job.mjs';

const LOGS = resolve(dirname(fileURLToPath(import.meta.url)), '../../build-logs');

// The texts looked for, in either language the window may start in.
const TEXTS = {
  loadOriginal: ['Carregar atributos originais (XML)', 'Load original attributes (XML)'],
  loadNew: ['Carregar atributos novos (XML)', 'Load new attributes (XML)'],
  loadProperties: ['Carregar propriedades (JSON)', 'Load properties (JSON)'],
  generated: ['mapeamentos gerados', 'mappings generated'],
  exported: ['Propriedades exportadas', 'Properties exported'],
  xmlExported: ['XML exportado:', 'XML exported:'],
  saved: ['Projecto guardado com sucesso', 'Project saved successfully'],
  created: ['Novo projecto criado', 'New project created'],
  opened: ['Projecto aberto com sucesso', 'Project opened successfully'],
};

const literal = (text) => (text.includes('"') ? `'${text}'` : `"${text}"`);
const oneOf = (expression, texts, how) => texts.map((t) => (how === 'contains' ? `contains(${expression}, ${literal(t)})` : `${expression}=${literal(t)}`)).join(' or ');

describe('the whole job in the desktop window', { timeout: 300_000, skip: !desktopAvailable() && 'no WebKitWebDriver, Xvfb or xdotool' }, () => {
  let desk;
  let work;
  let library;

  before(async () => {
    work = await mkdtemp(join(tmpdir(), 'delva-desktop-job-'));
    library = await generateLibrary(work);
    desk = await startDesktop();
    await eventually(async () => (await desk.driver.findElements(By.css('[data-testid="sidebar"]'))).length > 0, 'the sidebar');
    await eventually(async () => (await desk.driver.findElements(By.id('delva-splash'))).length === 0, 'the splash gone');
  });
  after(async () => {
    await desk?.stop();
    if (work) await rm(work, { recursive: true, force: true });
  });

  const find = (css) => desk.driver.findElement(By.css(css));
  const present = async (css) => (await desk.driver.findElements(By.css(css))).length > 0;
  const testId = (id) => `[data-testid="${id}"]`;
  /** Clicks an element once scrolled into its column's view, as a user scrolls to it first. */
  const click = async (element) => {
    const e = await element;
    await desk.driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', e);
    await e.click();
  };
  const textOf = async (css) => (await find(css).getText()).trim();

  /** A Flow item of the native menu bar, until the step's page shows. */
  const flow = async (id, page) => {
    await desk.menuClick(id);
    await eventually(() => present(testId(page)), `${id} to show ${page}`);
  };

  /** Until a toast holds one of the texts; the toasts shown before are closed first by `quiet`. */
  const untilToast = (texts, timeoutMs = 30_000) =>
    eventually(
      async () => (await desk.driver.findElements(By.xpath(`//*[@data-testid="toasts"]//*[${oneOf('normalize-space(.)', texts, 'contains')}]`))).length > 0,
      `a toast: ${texts[0]}`,
      timeoutMs,
    );
  const quiet = () =>
    desk.driver.executeScript(`for (const b of document.querySelectorAll('[data-testid="toasts"] button[aria-label]'))
      if (['Fechar', 'Close'].includes(b.getAttribute('aria-label'))) b.click();`);

  /** A panel's button, the open dialog answered with `path`, until the panel counts what was loaded. */
  const loadThroughButton = async (panel, texts, path, count) => {
    await desk.answerDialogs([path]);
    await desk.driver.findElement(By.xpath(`//*[@data-drop-panel="${panel}"]//button[${oneOf('@aria-label', texts)} or ${oneOf('normalize-space(.)', texts)}]`)).click();
    await eventually(async () => Number((await textOf(testId(`count-${panel}`))).replace(/\D/g, '')) === (await count()), `the ${panel} count`, 30_000);
    await eventually(async () => !(await present(testId('load-busy'))), 'the load done');
  };

  /** The processed properties written through the save dialog to `path`. */
  const exportJson = async (path) => {
    await quiet();
    await desk.answerDialogs([path]);
    await find(testId('export-json-button')).click();
    await untilToast(TEXTS.exported);
  };

  it('loads, revises, maps, exports, saves and reopens, all through the window', async () => {
    try {
      await wholeJob();
    } catch (error) {
      mkdirSync(LOGS, { recursive: true });
      const png = await desk.driver.takeScreenshot().catch(() => null);
      if (png) writeFileSync(join(LOGS, 'whole-job-desktop-failure.png'), Buffer.from(png, 'base64'));
      throw error;
    }
  });

  async function wholeJob() {
    const out = join(work, 'out');
    await mkdir(join(out, 'xml'), { recursive: true });

    await flow('go_load', 'load-page');
    await loadThroughButton('original', TEXTS.loadOriginal, library.original, async () => (await desk.command('get_original_attributes')).length);
    await loadThroughButton('new', TEXTS.loadNew, library.revised, async () => (await desk.command('get_new_attributes')).length);
    await loadThroughButton('properties', TEXTS.loadProperties, library.properties, async () => (await desk.command('get_properties_count'))[0]);
    const asked = await desk.dialogRequests();
    assert.deepEqual(asked.map((d) => d.kind), ['open', 'open', 'open']);

    // The review page: the first fill renumbered to a free index, typed as a user types.
    await flow('go_review', 'review-page');
    await click(find('[data-family="Fills"]'));
    await eventually(() => present(`${testId('attribute-row')} input[type="number"]`), 'the fills');
    const row = await find(testId('attribute-row'));
    const name = await row.findElement(By.css('input:not([type="number"])')).getAttribute('value');
    const index = await row.findElement(By.css('input[type="number"]'));
    const original = Number(await index.getAttribute('value'));
    await index.click();
    await desk.driver.executeScript('arguments[0].select()', index);
    await index.sendKeys('90', Key.ENTER);
    await eventually(
      async () => {
        const edits = (await desk.command('get_attribute_revision')).edits;
        return edits.length === 1 && edits[0].kind === 'Fills' && edits[0].original === original && edits[0].index === 90 && edits[0].name === name;
      },
      'the renumbering stored',
    );

    await flow('go_mapping', 'mapping-page');
    await find(testId('mapping-generate')).click();
    await untilToast(TEXTS.generated);
    const mappings = await desk.command('get_value_mappings');
    assert.ok(mappings.length > 0);
    // The renumbered fill's mapping follows it to its new index.
    assert.ok(mappings.some((m) => m.tipoPropriedade === 'FillPattern' && m.valorNovo === '90'), 'a mapping to the renumbered fill');

    await flow('go_export', 'export-page');
    await find(testId('process-button')).click();
    await eventually(() => present(testId('stats-panel')), 'the statistics', 30_000);
    await eventually(async () => (await find(testId('export-json-button')).isEnabled()), 'the export button');
    await exportJson(join(out, 'propriedades.json'));
    await quiet();
    await find(testId('xml-open-button')).click();
    await eventually(() => present(testId('xml-sheet')), 'the XML sheet');
    await eventually(async () => (await find(testId('xml-save')).isEnabled()), 'the XML save button');
    await desk.answerDialogs([join(out, 'xml', 'atributos.xml')]);
    await find(testId('xml-save')).click();
    await untilToast(TEXTS.xmlExported);
    const xml = await readFile(join(out, 'xml', 'atributos.xml'), 'utf8');
    execFileSync('xmllint', ['--noout', join(out, 'xml', 'atributos.xml')]);
    assert.match(xml, new RegExp(`<Fill Idx="90" Name="${name}">`));
    assert.deepEqual((await desk.dialogRequests()).slice(3).map((d) => d.kind), ['save', 'save']);

    // Saved with the keyboard, a new project, and the saved one again from the native menu.
    const project = join(work, 'trabalho.delva');
    await quiet();
    await desk.answerDialogs([project]);
    await desk.pressKeys('ctrl+s');
    await untilToast(TEXTS.saved);
    assert.ok(existsSync(project));
    await quiet();
    await desk.menuClick('new_project');
    await untilToast(TEXTS.created);
    assert.deepEqual(await desk.command('get_new_attributes'), []);
    await quiet();
    await desk.menuClick(`recent:${project}`);
    await untilToast(TEXTS.opened);
    assert.equal(await desk.command('get_project_path'), project);
    assert.equal((await desk.command('get_attribute_revision')).edits.length, 1);

    await flow('go_export', 'export-page');
    await find(testId('process-button')).click();
    await eventually(async () => (await find(testId('export-json-button')).isEnabled()), 'the export button after reopening');
    await exportJson(join(out, 'de-novo.json'));
    assert.ok((await readFile(join(out, 'de-novo.json'))).equals(await readFile(join(out, 'propriedades.json'))), 'the reopened project exports the same');
  }
});

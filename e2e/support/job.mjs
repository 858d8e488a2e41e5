// The user's whole job driven through the pages alone, one function a step, for the browser
// test of the job, the library-scale benchmark row and the guide's screenshots.
//
// Every step acts only as a user does (buttons, fields, drags, keys, the native dialogs answered
// through the test hooks, the native menu clicked through them) and returns once the page shows
// the step's result, which is what a user waits for: a benchmark may time each call as it is.
// Nothing here calls a command of the program; checking what the steps did is the caller's.
//
// Use:
//   const library = await generateLibrary(work);                 // small, with its exportable JSON
//   await withMainPage(browser, async ({ page, delva }) => {
//     const job = jobOf(page, delva);                            // { language: 'en' } for an English page
//     await job.loadFiles(library);                              // or job.loadFile(panel, path), one by one
//     const revision = await job.reviseAttributes();             // what it changed, as the page showed it
//     const mapping = await job.mapValues();
//     await job.applyFavourites(library.favorites);
//     const replaced = await job.replaceBySearch({ query: '…', value: '…' });
//     await job.undoAndRedo();                                   // the last change, through the header
//     await job.process();
//     await job.exportJson(join(out, 'a.json'));
//     await job.exportXml(join(out, 'xml', 'a.xml'), { scope: 'all' });
//     await job.saveWithKeys(join(out, 'a.delva'));
//     await job.newProject();
//     await job.openRecent();
//   }, { context: { locale: 'pt-PT' } });
// `job.shot(path)` takes a screenshot between the steps; `job.openStep(step, pageTestId)` opens
// a step through the sidebar.

import { execFileSync } from 'node:child_process';
import { existsSync, statSync } from 'node:fs';
import { readFile, writeFile } from 'node:fs/promises';
import { basename, dirname, join } from 'node:path';
import { fitsClass } from './archicad_values.mjs';
import { generatorBinary } from './commands.mjs';
import { eventually, hooksOf } from './hooks.mjs';
import { parseWithSources, propertyObjects, writeJson } from './json_source.mjs';
import { drag } from './pointer.mjs';

/**
 * The library's properties with the values Archicad would refuse retyped (the generator writes
 * some on purpose, and the processed export refuses them by design): `<library>.exportable.json`
 * beside the folder, written again only when the properties are newer.
 */
export async function exportableJson(folder) {
  const path = join(dirname(folder), `${basename(folder)}.exportable.json`);
  const source = join(folder, 'properties.json');
  if (!existsSync(path) || statSync(path).mtimeMs < statSync(source).mtimeMs) {
    const document = parseWithSources(await readFile(source, 'utf8'));
    for (const o of propertyObjects(document)) if (!fitsClass(o)) o.set('type', 'Custom');
    await writeFile(path, writeJson(document));
  }
  return path;
}

/** A generated library under `work` and the paths the job loads from it. */
export async function generateLibrary(work, { size = 'small', name = 'library' } = {}) {
  const folder = join(work, name);
  if (!existsSync(join(folder, 'properties.json'))) execFileSync(generatorBinary(), [`--out=${folder}`, `--size=${size}`]);
  return libraryFiles(folder, { properties: await exportableJson(folder) });
}

/** The files of a generated library folder the job loads, its favourites folder among them. */
export function libraryFiles(folder, { properties, favorites } = {}) {
  return {
    folder,
    original: join(folder, 'original', 'attributes.xml'),
    revised: join(folder, 'new', 'attributes.xml'),
    properties: properties ?? join(folder, 'properties.json'),
    favorites: favorites ?? join(folder, 'favorites'),
  };
}

// The few texts the steps look for, in both languages of the program.
export const TEXTS = {
  pt: {
    loadOriginal: 'Carregar atributos originais (XML)',
    loadNew: 'Carregar atributos novos (XML)',
    loadProperties: 'Carregar propriedades (JSON)',
    duplicate: 'Duplicar',
    generated: /^\d+ mapeamentos gerados$/,
    found: /^\d+ favoritos encontrados$/,
    changed: /^\d+ propriedades alteradas$/,
    replaced: /^\d+ valores substituídos$/,
    exported: 'Propriedades exportadas',
    xmlExported: /^XML exportado: \d+ atributos\./,
    saved: 'Projecto guardado com sucesso',
    created: 'Novo projecto criado',
    opened: 'Projecto aberto com sucesso',
    duplicated: /^Criado «(.*)» com o índice (\d+)$/,
    close: 'Fechar',
    scopeAll: 'Todos os atributos',
  },
  en: {
    loadOriginal: 'Load original attributes (XML)',
    loadNew: 'Load new attributes (XML)',
    loadProperties: 'Load properties (JSON)',
    duplicate: 'Duplicate',
    generated: /^\d+ mappings generated$/,
    found: /^\d+ favorites found$/,
    changed: /^\d+ properties changed$/,
    replaced: /^\d+ values replaced$/,
    exported: 'Properties exported',
    xmlExported: /^XML exported: \d+ attributes\./,
    saved: 'Project saved successfully',
    created: 'New project created',
    opened: 'Project opened successfully',
    duplicated: /^Created “(.*)” at index (\d+)$/,
    close: 'Close',
    scopeAll: 'All attributes',
  },
};

const digits = (text) => Number(String(text).replace(/[^\d]/g, ''));

/**
 * The steps of the job on the main page `page` of the running `delva`. `language` ('pt' or
 * 'en') picks the texts looked for; `timeout` bounds each wait (a large library needs more).
 */
export function jobOf(page, delva, { language = 'pt', timeout = 60_000 } = {}) {
  const texts = TEXTS[language];
  const hooks = hooksOf(delva);
  const wait = { timeout };
  const toast = (text) => page.getByTestId('toasts').getByText(text, typeof text === 'string' ? { exact: false } : {});
  /** Resolves once a toast reads `text` (a string it contains, or a pattern); answers its text. */
  const untilToast = async (text) => {
    const shown = toast(text).last();
    await shown.waitFor(wait);
    return (await shown.textContent()).trim();
  };
  /** Closes the toasts shown so far, so that a later wait sees only its own. */
  const quietToasts = () =>
    page.evaluate((close) => {
      for (const b of document.querySelectorAll('[data-testid="toasts"] button[aria-label]')) if (b.getAttribute('aria-label') === close) b.click();
    }, texts.close);
  const untilShows = (testId, want) =>
    page.waitForFunction(
      ([id, value]) => document.querySelector(`[data-testid="${id}"]`)?.textContent.trim() === value,
      [testId, String(want)],
      wait,
    );

  /** Opens a step through the sidebar and waits for its page; the toasts shown so far are closed. */
  const openStep = async (step, pageId) => {
    await quietToasts();
    await page.getByTestId(`step-${step}`).click();
    await page.getByTestId(pageId).waitFor(wait);
  };

  const loadsShown = (kind) => page.evaluate((name) => performance.getEntriesByName(name).length, `delva:load-${kind}`);

  /** One file through a panel's button and the open dialog; until the page has shown it loaded. */
  const loadThroughButton = async (panel, label, kind, path) => {
    const before = await loadsShown(kind);
    await hooks.answerDialogs([path]);
    await page.locator(`[data-drop-panel="${panel}"]`).getByRole('button', { name: label, exact: true }).click();
    await eventually(async () => (await loadsShown(kind)) > before, `the ${panel} file shown`, timeout);
    await page.getByTestId('load-busy').waitFor({ state: 'detached', ...wait });
    return digits(await page.getByTestId(`count-${panel}`).textContent());
  };

  return {
    page,
    hooks,
    texts,
    openStep,
    untilToast,
    quietToasts,

    /** A screenshot of the window as it is now. */
    shot: (path) => page.screenshot({ path }),

    /**
     * One file of the Load step through its panel's button ('original', 'new' or 'properties')
     * and the open dialog; answers the count the panel shows once it is loaded.
     */
    async loadFile(panel, path) {
      if ((await page.getByTestId('load-page').count()) === 0) await openStep('load', 'load-page');
      const [label, kind] = {
        original: [texts.loadOriginal, 'attributes'],
        new: [texts.loadNew, 'attributes'],
        properties: [texts.loadProperties, 'properties'],
      }[panel];
      return loadThroughButton(panel, label, kind, path);
    },

    /** The Load step: the original, the new attributes and the properties, each through its button. */
    async loadFiles({ original, revised, properties }) {
      await openStep('load', 'load-page');
      const counts = {};
      if (original) counts.original = await this.loadFile('original', original);
      if (revised) counts.revised = await this.loadFile('new', revised);
      if (properties) counts.properties = await this.loadFile('properties', properties);
      return counts;
    },

    /**
     * The review page: the pens at positions `pens` exchanged by a drag; the first attribute of
     * `family` given the free index `renumberTo`; the second duplicated; and, for fills, the
     * renumbered one made a cut fill. Answers what the page showed of it.
     */
    async reviseAttributes({ pens = [3, 5], family = 'Fills', renumberTo = 90 } = {}) {
      await openStep('attribute-review', 'review-page');
      await page.getByTestId('families').waitFor(wait);
      await page.locator('[data-family="pens"]').click();
      const cell = (position) => page.locator(`[data-position="${position}"]`);
      await drag(page, cell(pens[0]), cell(pens[1]));
      await page.waitForFunction(
        () => document.querySelector('[data-testid="pen-moves"]')?.textContent.trim() !== '',
        null,
        wait,
      );

      await page.locator(`[data-family="${family}"]`).click();
      const rows = page.getByTestId('attribute-row');
      const first = rows.nth(0);
      const name = await first.getByRole('textbox').inputValue();
      const original = Number(await first.getByRole('spinbutton').inputValue());
      const index = first.getByRole('spinbutton');
      await index.fill(String(renumberTo));
      await index.press('Enter');
      // The rows follow their indices; the renumbered one stays selected in the detail panel.
      const detail = page.getByTestId('detail-panel');
      await detail.filter({ hasText: name }).filter({ hasText: String(renumberTo) }).waitFor(wait);

      // One field: the first use of the fill not ticked yet, ticked.
      let field = null;
      if (family === 'Fills') {
        const box = detail.getByRole('checkbox', { checked: false }).first();
        const label = (await box.getAttribute('aria-label')) ?? (await box.evaluate((b) => b.closest('label')?.textContent.trim() ?? ''));
        await box.click();
        await detail.getByRole('checkbox', { name: label, checked: true }).waitFor(wait);
        field = { name, label };
      }

      // The table followed the renumbered fill down to its new place: back at its top, the
      // fill now first is duplicated.
      await page.getByTestId('attribute-table').getByTestId('long-list').evaluate((list) => (list.scrollTop = 0));
      await page.locator('[data-testid="attribute-table"] [data-row-index="0"]').waitFor(wait);
      const second = rows.nth(0);
      const duplicatedName = await second.getByRole('textbox').inputValue();
      await second.click();
      await detail.filter({ hasText: duplicatedName }).waitFor(wait);
      await detail.getByRole('button', { name: texts.duplicate, exact: true }).click();
      const made = texts.duplicated.exec(await untilToast(texts.duplicated));
      return {
        pens,
        renumbered: { family, name, from: original, to: renumberTo },
        field,
        duplicate: { family, source: duplicatedName, name: made[1], index: Number(made[2]) },
      };
    },

    /**
     * The mapping step: the mappings generated, then the first mapping of `type` given the
     * `pick`-th value its choice offers besides its own. Answers the row's original text, its
     * value before and the value chosen.
     */
    async mapValues({ type = 'FillPattern', pick = 0 } = {}) {
      await openStep('value-mapping', 'mapping-page');
      await page.getByTestId('mapping-generate').click();
      await untilToast(texts.generated);
      await page.getByTestId('mapping-type-filter').locator('select').selectOption(type);
      const row = page.getByTestId('mapping-row').first();
      await row.waitFor(wait);
      const original = (await row.getByTestId('mapping-original').textContent()).trim();
      const choice = row.locator('select');
      const before = await choice.inputValue();
      // The choice lists the new attributes once reached for; index 0 and below are no attribute
      // a user would pick for a fill.
      await choice.focus();
      const others = async () =>
        (await choice.locator('option').evaluateAll((options) => options.map((o) => o.value))).filter(
          (v) => v !== '' && v !== before && !(Number(v) <= 0),
        );
      await eventually(async () => (await others()).length > pick, 'the choice of values', timeout);
      const value = (await others())[pick];
      await choice.selectOption(value);
      await eventually(async () => (await row.locator('select').inputValue()) === value, 'the chosen value', timeout);
      return { type, original, before, value };
    },

    /** The favourites step: `folder` chosen through the dialog, every favourite selected and applied. */
    async applyFavourites(folder) {
      await openStep('import-favorites', 'favorites-page');
      await hooks.answerDialogs([folder]);
      await page.getByTestId('favorites-select-folder').click();
      const found = digits(await untilToast(texts.found));
      await untilShows('stat-total', found.toLocaleString(language === 'pt' ? 'pt-PT' : 'en'));
      await page.getByTestId('favorites-analysing').waitFor({ state: 'detached', ...wait });
      await page.getByTestId('favorites-select-all').click();
      await page.waitForFunction(() => document.querySelector('[data-testid="stat-selected"]')?.textContent.trim() !== '0', null, wait);
      await quietToasts();
      await page.getByTestId('favorites-apply').click();
      const changed = digits(await untilToast(texts.changed));
      return { found, changed };
    },

    /** The search step: the first hit of `query` given the text `value` through the replace bar. */
    async replaceBySearch({ query, value }) {
      await openStep('search', 'search-page');
      await page.getByTestId('search-field').fill(query);
      await page.getByTestId('search-total').waitFor(wait);
      const row = page.getByTestId('result-row').first();
      const meaning = (await row.locator('td:nth-child(2)').textContent()).trim();
      await row.click();
      await page.getByTestId('replace-value').fill(value);
      await quietToasts();
      await page.getByTestId('replace-selected').click();
      await untilToast(texts.replaced);
      return { meaning, value };
    },

    /**
     * The last change undone through the header's undo and made again through its redo, each
     * until the page is built anew with the other button ready; `whileUndone()` runs between.
     * Answers the undo's caption.
     */
    async undoAndRedo({ whileUndone = async () => {} } = {}) {
      await quietToasts();
      const undo = page.getByTestId('undo');
      const caption = await undo.getAttribute('title');
      await undo.click();
      await page.waitForFunction(() => !document.querySelector('[data-testid="redo"]')?.disabled, null, wait);
      await whileUndone();
      await quietToasts();
      await page.getByTestId('redo').click();
      await page.waitForFunction((c) => document.querySelector('[data-testid="undo"]')?.getAttribute('title') === c, caption, wait);
      return caption;
    },

    /** The export step's processing, until its statistics show. */
    async process() {
      await openStep('export', 'export-page');
      await page.getByTestId('process-button').click();
      await page.getByTestId('stats-panel').waitFor(wait);
      await page.waitForFunction(() => !document.querySelector('[data-testid="export-json-button"]')?.disabled, null, wait);
    },

    /** The processed properties written through the save dialog to `path`. */
    async exportJson(path) {
      await openStep('export', 'export-page');
      await quietToasts();
      await hooks.answerDialogs([path]);
      await page.getByTestId('export-json-button').click();
      await untilToast(texts.exported);
    },

    /**
     * The attribute XML's sheet, its zone stamps as suggested, written through the save dialog to
     * `path`; `scope` 'all' takes every attribute instead of the changes only.
     */
    async exportXml(path, { scope = 'changes' } = {}) {
      await openStep('export', 'export-page');
      await quietToasts();
      await page.getByTestId('xml-open-button').click();
      const sheet = page.getByTestId('xml-sheet');
      await sheet.waitFor(wait);
      if (scope === 'all') await sheet.getByRole('radio', { name: texts.scopeAll }).click();
      await page.waitForFunction(() => !document.querySelector('[data-testid="xml-save"]')?.disabled, null, wait);
      await hooks.answerDialogs([path]);
      await page.getByTestId('xml-save').click();
      await untilToast(texts.xmlExported);
      await sheet.waitFor({ state: 'detached', ...wait });
    },

    /** The project saved with mod+S, the save dialog answered with `path` for a project never saved. */
    async saveWithKeys(path) {
      await quietToasts();
      if (path) await hooks.answerDialogs([path]);
      await page.locator('body').click({ position: { x: 2, y: 2 } });
      await page.keyboard.press('ControlOrMeta+s');
      await untilToast(texts.saved);
    },

    /** A new project from the menu, until the page says it made one. */
    async newProject() {
      await quietToasts();
      await hooks.clickMenu('new_project');
      await untilToast(texts.created);
    },

    /** The first project of the Welcome page's recent list opened. */
    async openRecent() {
      await quietToasts();
      await page.getByTestId('step-welcome').click();
      await page.getByTestId('recent-item').first().click();
      await untilToast(texts.opened);
    },
  };
}

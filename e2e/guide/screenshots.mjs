// Takes the user guide's pictures from the real program: a generated small library worked
// through the pages step by step, in English and in Portuguese, one PNG per step and language.
//
//   node guide/screenshots.mjs              pictures into docs/guide/ (npm run guide)
//   node guide/screenshots.mjs --out=DIR    pictures into DIR (CI writes build-logs/guide/)
//
// Run it after a page changes, look at the pictures, and commit the ones in docs/guide/.
// It fails (exit status 1) when a step cannot be reached or a page reports an error, so that
// CI notices when the guide no longer matches the program.

import { mkdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { mkdtemp, rm, rmdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { launchChromium, newContext, watchPageErrors } from '../support/browser.mjs';
import { startDelva } from '../support/delva.mjs';
import { eventually, hooksOf } from '../support/hooks.mjs';
import { generateLibrary, jobOf } from '../support/job.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '../..');

// The few texts the pictures' own actions look for (the job's steps know theirs), and the
// project's file name in each language, as a user would name it.
const LANGUAGES = [
  {
    code: 'en',
    locale: 'en-GB',
    texts: { onlyEdited: 'Edited only' },
    project: ['Projects', 'office library.delva'],
  },
  {
    code: 'pt',
    locale: 'pt-PT',
    texts: { onlyEdited: 'Só os alterados' },
    project: ['Projectos', 'biblioteca do escritório.delva'],
  },
];
const VIEWPORT = { width: 1200, height: 800 };
// A picture above this size is a sign that something unexpected fills the window.
const MAX_BYTES = 400_000;

/**
 * Removes the stamp file of the new attributes' first zone category from the AddPars folder
 * beside them, as when Archicad's export or a copy left it out: the export sheet then asks
 * which zone to take the stamp from, the choice the guide shows. Answers that zone category.
 */
function withoutFirstStamp(files) {
  const xml = readFileSync(files.revised, 'utf8');
  const first = /<RoomCategory Idx="\d+" Name="([^"]*)">[\s\S]*?<Location>([^<]*)<\/Location>/.exec(xml);
  if (!first) throw new Error(`the library has no zone category with a stamp file: ${files.revised}`);
  const [, name, location] = first;
  rmSync(join(dirname(files.revised), ...location.split(/[\\/]/)));
  return { name: name.replace(/&amp;/g, '&') };
}

/** Waits until no page shows its busy state, closes the toasts and lets the window settle. */
async function settle(page, job) {
  await page.waitForFunction(() => !document.querySelector('[aria-busy="true"]'));
  await job.quietToasts();
  // The pointer rests on the status bar, where it highlights nothing.
  await page.mouse.move(VIEWPORT.width / 2, VIEWPORT.height - 4);
  await page.evaluate(() => document.fonts.ready);
  // Toasts fade and transitions end within this time; a picture must not catch them halfway.
  await page.waitForTimeout(400);
}

/** One language's run: a fresh program and browser context, the steps in order. */
async function runLanguage(browser, { code, locale, texts, project }, { files, zone }, out, work) {
  const delva = await startDelva();
  const context = await newContext(browser, { locale, viewport: VIEWPORT, deviceScaleFactor: 1 });
  // The language as the user's own choice, so that the pictures never depend on the machine.
  await context.addInitScript((value) => localStorage.setItem('locale', value), code);
  const errors = [];
  const taken = [];
  // Where this language's project and exports go (the dialogs are answered with paths in it).
  const outputs = join(work, code);
  mkdirSync(join(outputs, 'xml'), { recursive: true });
  // The project goes where the Start page's recent list shows a path a user could have chosen,
  // not the run's temporary folder; it is removed afterwards.
  const projectPath = join(tmpdir(), 'Delva', ...project);
  mkdirSync(dirname(projectPath), { recursive: true });
  try {
    const page = await context.newPage();
    page.setDefaultTimeout(20_000);
    watchPageErrors(page, errors);
    await page.goto(delva.url);
    await page.locator('#delva-splash').waitFor({ state: 'detached' });
    const hooks = hooksOf(delva);
    await eventually(async () => (await hooks.windows()).some((w) => w.label === 'main' && w.connected), 'the stream');

    const job = jobOf(page, delva, { language: code });
    const shot = async (name) => {
      await settle(page, job);
      const path = join(out, `${name}-${code}.png`);
      await page.screenshot({ path });
      const bytes = statSync(path).size;
      if (bytes > MAX_BYTES) throw new Error(`${path} has ${bytes} bytes, more than ${MAX_BYTES}`);
      taken.push(path);
    };
    const ctx = { page, job, texts, files, zone, saved: outputs, project: projectPath, shot };
    for (const step of STEPS) {
      try {
        await step.run(ctx);
      } catch (error) {
        // What the window showed, beside the other logs rather than among the guide's pictures.
        mkdirSync(join(repo, 'build-logs'), { recursive: true });
        await page.screenshot({ path: join(repo, 'build-logs', `guide-failed-${step.name}-${code}.png`) }).catch(() => {});
        throw new Error(`step "${step.name}" (${code}): ${error.message}`, { cause: error });
      }
    }
    if (errors.length) throw new Error(`the page reported errors (${code}):\n  ${errors.join('\n  ')}`);
    return taken;
  } finally {
    await context.close();
    await delva.stop();
    await rm(projectPath, { force: true });
    // Its folders too, unless something else lives in them.
    for (const folder of [dirname(projectPath), dirname(dirname(projectPath))]) await rmdir(folder).catch(() => {});
  }
}

// --- The steps, in the order the guide tells them -------------------------------------------
// Each brings the program into the state its paragraph describes, through the pages alone (the
// job module's steps), and takes that step's picture.

const STEPS = [
  {
    name: 'welcome',
    async run({ page, shot }) {
      await page.getByTestId('welcome-page').waitFor();
      await shot('01-welcome');
    },
  },
  {
    name: 'load',
    async run({ job, files, shot }) {
      await job.loadFiles(files);
      await shot('02-load');
    },
  },
  {
    name: 'review',
    async run({ page, job, texts, zone, shot }) {
      // Two pens exchanged, one fill renumbered with one more use ticked, another duplicated.
      await job.reviseAttributes();
      // A zone category duplicated too, the one whose stamp file the library's AddPars lacks.
      await page.locator('[data-family="ZoneCategories"]').click();
      await page.getByTestId('attribute-row').first().click();
      const detail = page.getByTestId('detail-panel');
      await detail.filter({ hasText: zone.name }).waitFor();
      await detail.getByRole('button', { name: job.texts.duplicate, exact: true }).click();
      await job.untilToast(job.texts.duplicated);
      await page.locator('[data-family="Fills"]').click();
      // The family's changed rows only, the renumbered fill (with what it was) and the duplicate,
      // and the renumbered one's fields beside them.
      const onlyEdited = page.getByRole('switch', { name: texts.onlyEdited });
      await onlyEdited.click();
      await page.getByTestId('attribute-row').first().click();
      await page.getByTestId('detail-panel').getByRole('checkbox').first().waitFor();
      await shot('04-review-attributes');
      await onlyEdited.click();
      await page.locator('[data-family="pens"]').click();
      await page.getByTestId('pen-moves').waitFor();
      await shot('03-review-pens');
    },
  },
  {
    name: 'mapping',
    async run({ page, job, shot }) {
      await job.mapValues();
      // The list as a user first sees it after generating, with the edited row among the fills.
      await page.getByTestId('mapping-row').first().waitFor();
      await shot('05-mapping');
    },
  },
  {
    name: 'favorites',
    async run({ page, job, files, shot }) {
      await job.applyFavourites(files.favorites);
      // One favourite's preview beside the list, and the substitutions the favourites made.
      const row = page.getByTestId('favorite-row').filter({ has: page.getByTestId('favorite-changes') }).first();
      await row.getByTestId('favorite-name').click();
      await page.getByTestId('favorite-preview').getByTestId('preview-matched').waitFor();
      await shot('06-favorites');
    },
  },
  {
    name: 'search',
    async run({ page, job, shot }) {
      await job.replaceBySearch({ query: 'descricao', value: 'Vidro laminado 44.2' });
      // The first hit replaced (its value now shown as a substitution), and the next two ticked
      // with their new value typed, as they are just before a click on "Replace selected".
      const rows = page.getByTestId('result-row');
      await rows.nth(1).click();
      await rows.nth(2).click();
      await page.getByTestId('replace-value').fill('Vidro laminado 44.2');
      await page.waitForFunction(() => /\(2\)/.test(document.querySelector('[data-testid="replace-selected"]')?.textContent ?? ''));
      await shot('07-search');
    },
  },
  {
    name: 'export',
    async run({ page, job, saved, shot }) {
      await job.process();
      await shot('08-export');
      await job.exportJson(join(saved, 'propriedades-processadas.json'));
      // The sheet as it opens, the duplicated zone category's stamp chosen as suggested; then
      // written by the job's step.
      await page.getByTestId('xml-open-button').click();
      const sheet = page.getByTestId('xml-sheet');
      await sheet.waitFor();
      await page.waitForFunction(() => !document.querySelector('[data-testid="xml-save"]')?.disabled);
      await sheet.getByTestId('zone-stamps').waitFor();
      await shot('09-export-xml');
      await page.keyboard.press('Escape');
      await sheet.waitFor({ state: 'detached' });
      await job.exportXml(join(saved, 'xml', 'atributos.xml'));
    },
  },
  {
    name: 'reopen',
    async run({ page, job, project, shot }) {
      await job.saveWithKeys(project);
      await job.newProject();
      await page.getByTestId('step-welcome').click();
      await page.getByTestId('recent-item').first().waitFor();
      await shot('10-reopen');
      await job.openRecent();
    },
  },
];

async function main() {
  const { values } = parseArgs({ options: { out: { type: 'string' } } });
  const out = resolve(values.out ?? join(repo, 'docs', 'guide'));
  mkdirSync(out, { recursive: true });
  const work = await mkdtemp(join(tmpdir(), 'delva-guide-'));
  let browser;
  try {
    // The small library, its properties retyped where a value lies outside what Archicad
    // accepts for its type (the generator writes such values on purpose).
    const files = await generateLibrary(work);
    const zone = withoutFirstStamp(files);
    browser = await launchChromium();
    for (const language of LANGUAGES) {
      const taken = await runLanguage(browser, language, { files, zone }, out, work);
      for (const path of taken) console.log(`${path} (${Math.round(statSync(path).size / 1000)} kB)`);
    }
  } finally {
    await browser?.close();
    await rm(work, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});

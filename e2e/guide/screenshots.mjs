// Takes the user guide's pictures from the real program: a generated small library worked
// through the pages step by step, in English and in Portuguese, one PNG per step and language.
//
//   node guide/screenshots.mjs              pictures into docs/guide/ (npm run guide)
//   node guide/screenshots.mjs --out=DIR    pictures into DIR (CI writes build-logs/guide/)
//
// Run it after a page changes, look at the pictures, and commit the ones in docs/guide/.
// It fails (exit status 1) when a step cannot be reached or a page reports an error, so that
// CI notices when the guide no longer matches the program.

import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { fitsClass } from '../support/archicad_values.mjs';
import { launchChromium, newContext, watchPageErrors } from '../support/browser.mjs';
import { generatorBinary } from '../support/commands.mjs';
import { startDelva } from '../support/delva.mjs';
import { eventually, hooksOf } from '../support/hooks.mjs';
import { parseWithSources, propertyObjects, writeJson } from '../support/json_source.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '../..');

export const LANGUAGES = [
  { code: 'en', locale: 'en-GB' },
  { code: 'pt', locale: 'pt-PT' },
];
const VIEWPORT = { width: 1200, height: 800 };
// A picture above this size is a sign that something unexpected fills the window.
const MAX_BYTES = 400_000;

/**
 * The generated small library with the files the guide loads: the attribute files as
 * generated, and the properties retyped where a value lies outside what Archicad accepts for
 * its type (the generator puts such values in on purpose; the processed export refuses them).
 */
function prepareLibrary(work) {
  const library = join(work, 'library');
  execFileSync(generatorBinary(), [`--out=${library}`, '--size=small']);
  const document = parseWithSources(readFileSync(join(library, 'properties.json'), 'utf8'));
  for (const o of propertyObjects(document)) if (!fitsClass(o)) o.set('type', 'Custom');
  const properties = join(work, 'library.exportable.json');
  writeFileSync(properties, writeJson(document));
  return {
    folder: library,
    original: join(library, 'original', 'attributes.xml'),
    new: join(library, 'new', 'attributes.xml'),
    properties,
    favorites: join(library, 'favorites'),
  };
}

/** Waits until no page shows its busy state, the toasts are closed and the fonts have settled. */
async function settle(page, { keepToasts = false } = {}) {
  await page.waitForFunction(() => !document.querySelector('[aria-busy="true"]'));
  if (!keepToasts) {
    const close = page.getByTestId('toasts').locator('button[aria-label]');
    while ((await close.count()) > 0) await close.first().click();
  }
  await page.evaluate(() => document.fonts.ready);
  // Toasts fade and transitions end within this time; a picture must not catch them halfway.
  await page.waitForTimeout(400);
}

/** One language's run: a fresh program and browser context, the steps in order. */
async function runLanguage(browser, { code, locale }, files, out, work) {
  const delva = await startDelva();
  const context = await newContext(browser, { locale, viewport: VIEWPORT, deviceScaleFactor: 1 });
  // The language as the user's own choice, so that the pictures never depend on the machine.
  await context.addInitScript((value) => localStorage.setItem('locale', value), code);
  const errors = [];
  const taken = [];
  try {
    const page = await context.newPage();
    page.setDefaultTimeout(20_000);
    watchPageErrors(page, errors);
    await page.goto(delva.url);
    await page.locator('#delva-splash').waitFor({ state: 'detached' });
    const hooks = hooksOf(delva);
    await eventually(async () => (await hooks.windows()).some((w) => w.label === 'main' && w.connected), 'the stream');

    const shot = async (name, { locator = null, keepToasts = false } = {}) => {
      await settle(page, { keepToasts });
      const path = join(out, `${name}-${code}.png`);
      if (locator) await locator.screenshot({ path });
      else await page.screenshot({ path });
      const bytes = statSync(path).size;
      if (bytes > MAX_BYTES) throw new Error(`${path} has ${bytes} bytes, more than ${MAX_BYTES}`);
      taken.push(path);
    };
    const ctx = { page, delva, hooks, files, work, code, shot };
    for (const step of STEPS) {
      try {
        await step.run(ctx);
      } catch (error) {
        await page.screenshot({ path: join(out, `failed-${step.name}-${code}.png`) }).catch(() => {});
        throw new Error(`step "${step.name}" (${code}): ${error.message}`, { cause: error });
      }
    }
    if (errors.length) throw new Error(`the page reported errors (${code}):\n  ${errors.join('\n  ')}`);
    return taken;
  } finally {
    await context.close();
    await delva.stop();
  }
}

// --- The steps, in the order the guide tells them -------------------------------------------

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
    async run({ page, hooks, files, shot }) {
      await page.getByTestId('step-load').click();
      await page.getByTestId('load-page').waitFor();
      const panel = (name) => page.locator(`[data-drop-panel="${name}"]`);
      const load = async (side, path, button, countId) => {
        await hooks.answerDialogs([path]);
        await panel(side).getByRole('button', { name: button }).click();
        await page.waitForFunction(
          (id) => Number(document.querySelector(`[data-testid="${id}"]`)?.textContent.replace(/\D/g, '') || 0) > 0,
          countId,
        );
        await page.getByTestId('load-busy').waitFor({ state: 'detached' });
      };
      await load('original', files.original, /atributos originais \(XML\)|original attributes \(XML\)/i, 'count-original');
      await load('new', files.new, /atributos novos \(XML\)|new attributes \(XML\)/i, 'count-new');
      await load('properties', files.properties, /propriedades \(JSON\)|properties \(JSON\)/i, 'count-properties');
      await shot('02-load');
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
    const files = prepareLibrary(work);
    browser = await launchChromium();
    for (const language of LANGUAGES) {
      const taken = await runLanguage(browser, language, files, out, work);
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

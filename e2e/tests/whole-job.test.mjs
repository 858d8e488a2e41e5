// The user's whole job through the pages alone, on the small generated library: the three
// files loaded through the buttons, a revision on the review page, the value mappings generated
// and one edited, the library's favourites applied, one value replaced by search, processing,
// both exports, the project saved with the keyboard, a new project, the saved one opened from the
// recent list and exported again. The program's commands only read what the steps left behind.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../support/browser.mjs';
import { delvaBinary } from '../support/delva.mjs';
import { filesBelow } from '../support/export_fixture.mjs';
import { generateLibrary, jobOf } from '../support/job.mjs';
import { parseWithSources, propertyObjects } from '../support/json_source.mjs';
import { withMainPage } from '../support/main_page.mjs';

delvaBinary();

const here = dirname(fileURLToPath(import.meta.url));
const LOGS = resolve(here, '../../build-logs');

/** Each pen of each pen table of an attribute XML text: "table/index" → the pen's element. */
function pensOf(xml) {
  const pens = new Map();
  for (const [, table, body] of xml.matchAll(/<PenTable Idx="(\d+)"[^>]*>([\s\S]*?)<\/PenTable>/g)) {
    for (const [pen] of body.matchAll(/<Pen>[\s\S]*?<\/Pen>/g)) pens.set(`${table}/${/<Index>(\d+)<\/Index>/.exec(pen)[1]}`, pen);
  }
  return pens;
}

/** The attribute element of `kind` at `index` in an attribute XML text, or undefined. */
const elementOf = (xml, kind, index) => new RegExp(`<${kind} Idx="${index}" Name="([^"]*)">[\\s\\S]*?</${kind}>`).exec(xml);

/** A value of the properties JSON as its text: a number's source, a string as itself. */
const textOf = (value) => (value !== null && typeof value === 'object' && 'number' in value ? value.number : String(value));

async function readProperties(path) {
  return propertyObjects(parseWithSources(await readFile(path, 'utf8')));
}

describe('the whole job', { timeout: 300_000 }, () => {
  let browser;
  let work;
  let library;

  before(async () => {
    work = await mkdtemp(join(tmpdir(), 'delva-e2e-job-'));
    library = await generateLibrary(work);
    browser = await launchChromium();
  });
  after(async () => {
    await browser?.close();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it('goes from the three files to both exports, and a reopened project exports the same', async () => {
    const first = join(work, 'first');
    const second = join(work, 'second');
    await withMainPage(
      browser,
      async ({ page, native, delva }) => {
        const job = jobOf(page, delva);
        try {
          const counts = await job.loadFiles(library);
          assert.deepEqual(counts, {
            original: (await native.call('get_original_attributes')).length,
            revised: (await native.call('get_new_attributes')).length,
            properties: (await native.call('get_properties_count'))[0],
          });

          const revision = await job.reviseAttributes();
          const mapping = await job.mapValues();
          const favourites = await job.applyFavourites(library.favorites);
          const replaced = await job.replaceBySearch({ query: '/descricao', value: 'Substituído na procura' });
          await job.process();
          await mkdir(first);
          await job.exportJson(join(first, 'propriedades.json'));
          await job.exportXml(join(first, 'atributos.xml'), { scope: 'all' });

          await job.saveWithKeys(join(work, 'trabalho.delva'));
          await job.newProject();
          assert.deepEqual(await native.call('get_new_attributes'), []);
          await job.openRecent();
          assert.equal(await native.call('get_project_path'), join(work, 'trabalho.delva'));
          await job.process();
          await mkdir(second);
          await job.exportJson(join(second, 'propriedades.json'));
          await job.exportXml(join(second, 'atributos.xml'), { scope: 'all' });

          await checkXml({ revision });
          await checkJson({ native, mapping, favourites, replaced });
          // The reopened project writes the same files, byte for byte.
          assert.deepEqual(await filesBelow(second), await filesBelow(first));
          for (const file of await filesBelow(first)) {
            assert.ok((await readFile(join(second, file))).equals(await readFile(join(first, file))), file);
          }
        } catch (error) {
          mkdirSync(LOGS, { recursive: true });
          await page.screenshot({ path: join(LOGS, 'whole-job-failure.png') }).catch(() => {});
          throw error;
        }
      },
      { context: { viewport: { width: 1200, height: 800 } } },
    );

    async function checkXml({ revision }) {
      const path = join(first, 'atributos.xml');
      execFileSync('xmllint', ['--noout', path]);
      const xml = await readFile(path, 'utf8');
      const source = await readFile(library.revised, 'utf8');

      // The renumbered fill at its new index with its field edit, none left at the old one; the
      // duplicate at the index the page announced, a copy of its source but for its identity.
      const { renumbered, duplicate, field } = revision;
      const moved = elementOf(xml, 'Fill', renumbered.to);
      assert.equal(moved?.[1], renumbered.name);
      assert.match(moved[0], new RegExp(`<Index>${renumbered.to}</Index>`));
      assert.equal(elementOf(xml, 'Fill', renumbered.from), null);
      const flags = (element) => /<Flags>([^<]*)<\/Flags>/.exec(element)[1].split('|');
      const was = flags(elementOf(source, 'Fill', renumbered.from)[0]);
      assert.equal(field.name, renumbered.name);
      assert.equal(flags(moved[0]).length, was.length + 1, `${field.label}: ${flags(moved[0])} after ${was}`);
      const copy = elementOf(xml, 'Fill', duplicate.index);
      assert.equal(copy?.[1], duplicate.name);
      assert.equal(duplicate.name, `${duplicate.source} (cópia)`);
      const sourceFill = [...source.matchAll(/<Fill Idx="(\d+)" Name="([^"]*)">[\s\S]*?<\/Fill>/g)].find((m) => m[2] === duplicate.source);
      const body = (element) => element.replace(/<OdbObj[\s\S]*?<\/OdbObj>|<Name>[^<]*<\/Name>|<Index>\d+<\/Index>|<ModiTime>\d+<\/ModiTime>/g, '').replace(/^<Fill[^>]*>/, '');
      assert.equal(body(copy[0]), body(sourceFill[0]));

      // The two pens exchanged in every pen table, every other pen as it was.
      const [a, b] = revision.pens;
      const exported = pensOf(xml);
      const before = pensOf(source);
      assert.ok(before.size >= 255);
      assert.equal(exported.size, before.size);
      for (const [key, pen] of before) {
        const [table, index] = key.split('/').map(Number);
        const from = index === a ? b : index === b ? a : index;
        const expected = pen.replace(`<Index>${index}</Index>`, `<Index>${from}</Index>`);
        assert.equal(exported.get(`${table}/${from}`), expected, `pen ${from} of table ${table}`);
      }

      // The zone stamps beside the XML: the source's files, as they were.
      const stamps = (await filesBelow(first)).filter((f) => f.startsWith('AddPars/'));
      const sourceStamps = await readdir(join(dirname(library.revised), 'AddPars'));
      assert.ok(stamps.length > 0 && stamps.length === sourceStamps.length, stamps.join(', '));
      const sourceBytes = await Promise.all(sourceStamps.map((f) => readFile(join(dirname(library.revised), 'AddPars', f))));
      for (const stamp of stamps) {
        const bytes = await readFile(join(first, stamp));
        assert.ok(sourceBytes.some((s) => s.equals(bytes)), `${stamp} is one of the source's stamps`);
      }
    }

    async function checkJson({ native, mapping, favourites, replaced }) {
      const input = await readProperties(library.properties);
      const output = await readProperties(join(first, 'propriedades.json'));
      assert.equal(output.length, input.length);
      const replacements = await native.call('get_granular_replacements');
      const byMeaning = new Map(replacements.map((r) => [r.meaning, r]));

      // The value replaced by search.
      assert.equal(byMeaning.get(replaced.meaning)?.source, 'manual');
      const at = output.findIndex((o) => o.get('meaning') === replaced.meaning);
      assert.equal(output[at].get('value'), replaced.value);

      // The favourites' values, each on its property, but where the search replaced one.
      const fromFavourites = replacements.filter((r) => r.source === 'favorite');
      assert.ok(favourites.changed > 0 && fromFavourites.length >= favourites.changed);
      const outputBy = new Map(output.map((o) => [o.get('meaning'), o]));
      let checked = 0;
      for (const r of fromFavourites) {
        const o = outputBy.get(r.meaning);
        if (!o) continue; // an element of a list value
        const value = o.get('value');
        // A number as the program writes it: the same number, maybe not the same text.
        if (value !== null && typeof value === 'object' && 'number' in value) assert.equal(Number(value.number), Number(r.new_value), r.meaning);
        else assert.equal(textOf(value), r.new_value, r.meaning);
        checked += 1;
      }
      assert.ok(checked > 0);

      // The edited mapping on every property of its type and original value that no replacement took.
      const stored = (await native.call('get_value_mappings')).find(
        (m) => m.tipoPropriedade === mapping.type && m.valorNovo === mapping.value && mapping.original.startsWith(`${m.valorOriginal} `),
      );
      assert.ok(stored, `the edited mapping ${JSON.stringify(mapping)}`);
      let mapped = 0;
      input.forEach((o, index) => {
        if (o.get('type') !== mapping.type || textOf(o.get('value')) !== stored.valorOriginal || byMeaning.has(o.get('meaning'))) return;
        assert.equal(textOf(output[index].get('value')), mapping.value, o.get('meaning'));
        mapped += 1;
      });
      assert.ok(mapped > 0, 'some properties take the edited mapping');
    }
  });
});

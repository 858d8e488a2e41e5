// The attribute export through the web backend's commands: the hand-worked fixture of the native
// tests (tests/fixtures/export) is loaded as the new file, its revision is committed into a
// project that the test opens, and the preview and the export must give exactly the expected
// plan, document, copied parameter files and list of attributes to delete afterwards.

import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, relative, resolve } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { commandsOf } from '../support/commands.mjs';
import { delvaBinary, startDelva } from '../support/delva.mjs';
import { readZip, writeZip } from '../support/zip.mjs';

delvaBinary();

const here = dirname(fileURLToPath(import.meta.url));
const FIXTURE = resolve(here, '../../tests/fixtures/export');
const SOURCE = join(FIXTURE, 'source', 'attributes.xml');
const EXPECTED = join(FIXTURE, 'expected');

// Pens 3 and 7 exchanged and pen 3 edited; layer 7 moved to 40 with nothing moved to 7; fill 12
// moved to 30 under a surface that uses it; the zone category renamed.
const slots = Array.from({ length: 255 }, (_, i) => i + 1);
[slots[2], slots[6]] = [7, 3];
const PEN_REVISION = {
  slots,
  edits: [{ table: 1, pen: 3, width: 0.35, color: { r: 255, g: 128, b: 0 }, description: 'Fino & claro' }],
};
const ATTRIBUTE_REVISION = {
  edits: [
    { kind: 'Layers', original: 7, index: 40, name: 'Cotas' },
    { kind: 'Fills', original: 12, index: 30, name: 'Betão' },
    { kind: 'ZoneCategories', original: 2, index: 2, name: 'Escritórios' },
  ],
  fields: [],
  created: [],
};

async function filesBelow(folder) {
  const out = [];
  for (const entry of await readdir(folder, { recursive: true, withFileTypes: true })) {
    if (entry.isFile()) out.push(relative(folder, join(entry.parentPath ?? entry.path, entry.name)));
  }
  return out.sort();
}

describe('attribute export', () => {
  let delva;
  let work;

  before(async () => {
    delva = await startDelva();
    work = await mkdtemp(join(tmpdir(), 'delva-e2e-export-'));
  });
  after(async () => {
    await delva?.stop();
    if (work) await rm(work, { recursive: true, force: true });
  });

  const { call, refusal } = commandsOf(() => delva);

  it('exports the hand-worked fixture with its plan, parameter files and attributes to delete', async () => {
    await call('load_attributes', { path: SOURCE, isOriginal: false });
    // Without a revision only the pen named "Pen 7" changes: it is written as Pen7.
    assert.deepEqual(await call('preview_attribute_export', { scope: 'changes' }), {
      items: [{ kind: 'PenTables', index: 1, name: 'Escritório', action: 'replace', reason: 'pens' }],
      leftBehind: [],
      warnings: [],
      zoneStamps: [],
    });

    // The revision commands that commit a revision are not there yet: the revision goes into a
    // project file that the test opens.
    const project = join(work, 'revised.delva');
    await call('save_project_as', { path: project });
    const entries = readZip(await readFile(project));
    entries.set('pen_revision.json', Buffer.from(JSON.stringify(PEN_REVISION)));
    entries.set('attribute_revision.json', Buffer.from(JSON.stringify(ATTRIBUTE_REVISION)));
    await writeFile(project, writeZip(entries));
    assert.equal(await call('open_project', { path: project }), null);

    const expectedPlan = JSON.parse(await readFile(join(EXPECTED, 'plan.json'), 'utf8'));
    assert.deepEqual(await call('preview_attribute_export', { scope: 'changes' }), expectedPlan);

    const out = join(work, 'out');
    const target = join(out, 'Exportado.xml');
    await mkdir(out);
    assert.equal(
      await refusal('export_attribute_xml', { path: target, scope: 'changes', zoneStamps: {} }),
      'Escolha a zona de onde copiar o selo para: Escritórios',
    );
    assert.deepEqual(await filesBelow(out), [], 'nothing is written before every stamp is chosen');

    const plan = await call('export_attribute_xml', {
      path: target,
      scope: 'changes',
      zoneStamps: { 'AddPars/Zone Stamp.xml': 'AddPars/Zone - Escritórios - Carimbo.xml' },
    });
    assert.deepEqual(plan, expectedPlan);
    assert.deepEqual(plan.leftBehind, [
      { kind: 'Layers', index: 7, name: 'Cotas' },
      { kind: 'Fills', index: 12, name: 'Betão' },
    ]);
    assert.deepEqual(await filesBelow(out), ['AddPars/Texture.jpg', 'AddPars/Zone Stamp.xml', 'Exportado.xml']);
    assert.ok((await readFile(target)).equals(await readFile(join(EXPECTED, 'attributes.xml'))), 'the document, byte for byte');
    for (const file of ['AddPars/Texture.jpg', 'AddPars/Zone Stamp.xml']) {
      assert.ok((await readFile(join(out, file))).equals(await readFile(join(EXPECTED, file))), file);
    }

    assert.equal(
      await refusal('export_attribute_xml', { path: SOURCE, scope: 'changes', zoneStamps: {} }),
      'O destino é o próprio XML de atributos carregado: escolha outro ficheiro',
    );
  });
});

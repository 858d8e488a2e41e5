// The attribute export through the web backend's commands: the hand-worked fixture of the native
// tests (tests/fixtures/export) is loaded as the new file, its revision is committed into a
// project that the test opens, and the preview and the export must give exactly the expected
// plan, document, copied parameter files and list of attributes to delete afterwards.

import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { commandsOf } from '../support/commands.mjs';
import { delvaBinary, startDelva } from '../support/delva.mjs';
import { EXPECTED, SOURCE, filesBelow, openWithRevision } from '../support/export_fixture.mjs';

delvaBinary();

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

    // The revision goes into a project file that the test opens.
    await openWithRevision(call, join(work, 'revised.delva'));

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
      `O destino ${SOURCE} é o ficheiro carregado ${SOURCE}: escolha outro ficheiro`,
    );
  });
});

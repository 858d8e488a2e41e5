// Revisions kept in a project, through the web backend's commands only: a project whose
// entries the test writes (an attribute revision and a pen revision beside the new attribute
// file) opens with the changes to layer 1 pruned, shows the revised fields and, once the new
// file is read again, the revised new list; a revision the file cannot take is refused with
// its message by every field read.

import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { commandsOf } from '../support/commands.mjs';
import { delvaBinary, startDelva } from '../support/delva.mjs';
import { readZip, writeZip } from '../support/zip.mjs';

delvaBinary();

const here = dirname(fileURLToPath(import.meta.url));
const SAMPLE = resolve(here, '../../tests/fixtures/attributes/revision_sample.xml');

// Pens 3 and 5 swapped in the grid.
const slots = Array.from({ length: 255 }, (_, i) => (i === 2 ? 5 : i === 4 ? 3 : i + 1));

// Fills 2 and 3 swapped; surface 12 renumbered to 20 with its fill set to the fill now at 3; a
// copy of surface 13 at 40.
const kept = {
  edits: [
    { kind: 'Fills', original: 2, index: 3, name: 'Betão' },
    { kind: 'Fills', original: 3, index: 2, name: 'Tijolo' },
    { kind: 'Surfaces', original: 12, index: 20, name: 'Reboco' },
  ],
  fields: [
    { kind: 'Surfaces', original: 12, key: 'FillIndex#0', value: '3' },
    { kind: 'LayerCombinations', original: 1, key: 'LayerStatus#1/Hidden#0', value: 'false' },
  ],
  created: [{ kind: 'Surfaces', id: 'c1', source: 13, index: 40, name: 'Pedra 2', guid: 'A4000000-0000-4000-8000-000000000040', fields: [] }],
};

// The same with changes of layer 1, which the open drops.
const withLayerOne = {
  edits: [{ kind: 'Layers', original: 1, index: 1, name: 'Camada' }, ...kept.edits],
  fields: [
    { kind: 'Layers', original: 1, key: 'ConnectionClassId#0', value: '2' },
    kept.fields[0],
    { kind: 'LayerCombinations', original: 1, key: 'LayerStatus#0/Hidden#0', value: 'true' },
    kept.fields[1],
  ],
  created: kept.created,
};

describe('revisions kept in a project', { timeout: 60_000 }, () => {
  const s = {};
  const { call, refusal } = commandsOf(() => s.delva);
  const rows = async (attrType) =>
    (await call('get_attributes_by_type', { attrType, isOriginal: false })).map((r) => `${r.index} ${r.description}`);
  const fields = async (kind, original, createdId = null) =>
    Object.fromEntries((await call('get_attribute_fields', { kind, original, createdId })).map((d) => [d.key, d.value]));

  /** A project of the new sample file with these revision entries, written beside the saved one. */
  async function projectWith(name, attributeRevision, penRevision) {
    const entries = readZip(await readFile(s.base));
    entries.set('pen_revision.json', JSON.stringify(penRevision ?? { slots: [], edits: [] }, null, 2));
    entries.set('attribute_revision.json', JSON.stringify(attributeRevision, null, 2));
    const path = join(s.work, name);
    await writeFile(path, writeZip(entries));
    return path;
  }

  before(async () => {
    s.delva = await startDelva();
    s.work = await mkdtemp(join(tmpdir(), 'delva-e2e-revisions-'));
    await call('load_attributes', { path: SAMPLE, isOriginal: false });
    s.base = join(s.work, 'base.delva');
    await call('save_project_as', { path: s.base });
  });
  after(async () => {
    await s.delva?.stop();
    if (s.work) await rm(s.work, { recursive: true, force: true });
  });

  it('opens a project with its changes of layer 1 pruned', async () => {
    await call('open_project', { path: await projectWith('layer-one.delva', withLayerOne, { slots, edits: [] }) });
    const again = join(s.work, 'layer-one-saved.delva');
    await call('save_project_as', { path: again });
    const stored = JSON.parse(readZip(await readFile(again)).get('attribute_revision.json').toString('utf8'));
    assert.deepEqual(stored, kept);
    assert.equal((await fields('Layers', 1))['ConnectionClassId#0'], '1');
  });

  it('shows the revised fields and, with the new file read again, the revised new list', async () => {
    await call('open_project', { path: await projectWith('revised.delva', kept, { slots, edits: [] }) });
    // Written by the revision: as stored. Copied from the file: in the revised numbering.
    assert.deepEqual(await fields('Surfaces', 12), { 'FillIndex#0': '3', 'FillColor#0': '5' });
    assert.deepEqual(await fields('Surfaces', null, 'c1'), { 'FillIndex#0': '2', 'FillColor#0': '5' });
    assert.equal(await refusal('get_attribute_fields', { kind: 'Surfaces', original: 20, createdId: null }), 'Atributo não encontrado');

    await call('load_attributes', { path: SAMPLE, isOriginal: false });
    assert.deepEqual(await rows('Surfaces'), ['0 X', '20 Reboco', '13 Pedra', '40 Pedra 2']);
    assert.deepEqual(await rows('Fills'), ['0 X', '3 Betão', '2 Tijolo']);
    assert.deepEqual(await rows('Pens'), ['-1 X', '0 X', '1 Preta', '3 Verde', '5 Azul']);
  });

  it('refuses every field read of a revision the file cannot take, with its message', async () => {
    const cases = [
      [{ fields: [{ kind: 'Surfaces', original: 13, key: 'FillColor#0', value: '0' }] }, 'Surfaces 13 «Pedra»: FillColor#0: caneta 0 fora de 1–255'],
      [
        { created: [{ kind: 'Surfaces', id: 'x', source: 14, index: 41, name: 'Sem origem', guid: 'G', fields: [] }] },
        '«Sem origem»: o atributo de origem (Surfaces 14) não existe',
      ],
      [
        { created: [{ kind: 'Surfaces', id: 'x', source: 13, index: 41, name: 'Mau', guid: 'G', fields: [{ key: 'FillColor#0', value: 'x' }] }] },
        '«Mau»: FillColor#0: «x» não é uma caneta',
      ],
    ];
    for (const [revision, message] of cases) {
      await call('open_project', { path: await projectWith('refused.delva', { edits: [], fields: [], created: [], ...revision }) });
      assert.equal(await refusal('get_attribute_fields', { kind: 'Surfaces', original: 12, createdId: null }), message);
      assert.equal(await refusal('get_attribute_fields', { kind: 'Layers', original: 4, createdId: null }), message);
      // The list leaves the attribute revision out.
      await call('load_attributes', { path: SAMPLE, isOriginal: false });
      assert.deepEqual(await rows('Surfaces'), ['0 X', '12 Reboco branco', '13 Pedra']);
    }
  });
});

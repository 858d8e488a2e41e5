// Revision commits through the web backend's commands only: a pen move and renumbered fills
// are committed, show in the new list, carry into the value mappings and a replacement,
// survive a save and an open, and committing the saved revision state again leaves the
// project clean; a reloaded new file that renumbers attributes carries the revision, the value
// mappings and a replacement to its numbers and counts them in its report.

import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { commandsOf } from '../support/commands.mjs';
import { delvaBinary, startDelva } from '../support/delva.mjs';

delvaBinary();

const here = dirname(fileURLToPath(import.meta.url));
const SAMPLE = resolve(here, '../../tests/fixtures/attributes/revision_sample.xml');

// Pens 3 and 5 swapped in the grid.
const swapped = Array.from({ length: 255 }, (_, i) => (i === 2 ? 5 : i === 4 ? 3 : i + 1));
// Fills 2 and 3 renumbered to 7 and 8.
const renumbered = {
  edits: [
    { kind: 'Fills', original: 2, index: 7, name: 'Betão' },
    { kind: 'Fills', original: 3, index: 8, name: 'Tijolo' },
  ],
  fields: [],
  created: [],
};

const properties = [
  { meaning: 'Porta/caneta', type: 'PenColor', value: 3 },
  { meaning: 'Parede/trama', type: 'FillPattern', value: 2 },
  { meaning: 'Parede/superficie', type: 'Material', value: 12 },
];
const replacements = [
  { meaning: 'Parede/trama', property_type: 'FillPattern', new_value: '3', source: 'manual', needs_review: false },
  { meaning: 'Parede/superficie', property_type: 'Material', new_value: '12', source: 'manual', needs_review: false },
];

// The sample as the office exports it again: the fills and the first surface at other indices.
function reexported(text) {
  const block = (start, from, to) => {
    const at = text.indexOf(start);
    const end = text.indexOf(`<Index>${from}</Index>`, at) + `<Index>${from}</Index>`.length;
    text = text.slice(0, at) + start.replace(`Idx="${from}"`, `Idx="${to}"`) +
      text.slice(at + start.length, end).replace(`<Index>${from}</Index>`, `<Index>${to}</Index>`) + text.slice(end);
  };
  block('<Fill Idx="2" Name="Betão">', 2, 6);
  block('<Fill Idx="3" Name="Tijolo">', 3, 4);
  block('<Material Idx="12" Name="Reboco branco">', 12, 15);
  return text.replace('<FillIndex>2</FillIndex>', '<FillIndex>6</FillIndex>').replace('<FillIndex>3</FillIndex>', '<FillIndex>4</FillIndex>');
}

describe('revision commits', { timeout: 60_000 }, () => {
  const s = {};
  const { call } = commandsOf(() => s.delva);
  const rows = async (attrType) =>
    (await call('get_attributes_by_type', { attrType, isOriginal: false })).map((r) => `${r.index} ${r.description}`);
  const mapped = async () =>
    Object.fromEntries((await call('get_value_mappings')).map((m) => [m.tipoPropriedade, m.valorNovo]));
  const replaced = async () =>
    (await call('get_granular_replacements')).map((g) => `${g.property_type} ${g.new_value}${g.needs_review ? '?' : ''}`);
  const dirty = () => call('has_unsaved_changes');

  before(async () => {
    s.delva = await startDelva();
    s.work = await mkdtemp(join(tmpdir(), 'delva-e2e-revision-commits-'));
    const props = join(s.work, 'propriedades.json');
    await writeFile(props, JSON.stringify(properties));
    const subs = join(s.work, 'substituicoes.json');
    await writeFile(subs, JSON.stringify(replacements));
    await call('load_attributes', { path: SAMPLE, isOriginal: false });
    await call('load_properties', { path: props });
    await call('generate_value_mappings');
    await call('load_granular_replacements', { filePath: subs, mode: 'replace' });
    await call('save_project_as', { path: join(s.work, 'base.delva') });
  });
  after(async () => {
    await s.delva?.stop();
    if (s.work) await rm(s.work, { recursive: true, force: true });
  });

  it('commits a pen move and renumbered fills, carried into the mappings and replacements', async () => {
    assert.deepEqual(await mapped(), { PenColor: '3', FillPattern: '2', Material: '12' });
    assert.equal(await dirty(), false);

    assert.deepEqual(await call('set_pen_revision', { revision: { slots: swapped, edits: [] } }), {
      movedPens: 2,
      valueMappingsUpdated: 1,
      granularUpdated: 0,
    });
    assert.deepEqual(await call('set_attribute_revision', { revision: renumbered }), {
      moved: 2,
      valueMappingsUpdated: 1,
      granularUpdated: 1,
    });
    assert.equal(await dirty(), true);
    assert.deepEqual(await rows('Pens'), ['-1 X', '0 X', '1 Preta', '3 Verde', '5 Azul']);
    assert.deepEqual(await rows('Fills'), ['0 X', '7 Betão', '8 Tijolo']);
    assert.deepEqual(await mapped(), { PenColor: '5', FillPattern: '7', Material: '12' });
    assert.deepEqual(await replaced(), ['FillPattern 8', 'Material 12']);
  });

  it('keeps the commits through a save and an open, and is clean again at the saved revision state', async () => {
    const saved = join(s.work, 'revised.delva');
    await call('save_project_as', { path: saved });
    await call('new_project');
    await call('open_project', { path: saved });
    assert.equal(await dirty(), false);
    assert.deepEqual((await call('get_pen_revision')).slots, swapped);
    assert.deepEqual(await call('get_attribute_revision'), renumbered);
    assert.deepEqual(await rows('Fills'), ['0 X', '7 Betão', '8 Tijolo']);
    assert.deepEqual(await mapped(), { PenColor: '5', FillPattern: '7', Material: '12' });
    assert.deepEqual(await replaced(), ['FillPattern 8', 'Material 12']);

    await call('set_pen_revision', { revision: { slots: [], edits: [] } });
    assert.equal(await dirty(), true);
    assert.deepEqual(await mapped(), { PenColor: '3', FillPattern: '7', Material: '12' });
    await call('set_pen_revision', { revision: { slots: swapped, edits: [] } });
    assert.equal(await dirty(), false);
  });

  it('carries the revision, the mappings and a replacement over to a reloaded file that renumbers', async () => {
    const again = join(s.work, 'atributos-novos.xml');
    await writeFile(again, reexported(await readFile(SAMPLE, 'utf8')));
    const report = await call('load_attributes', { path: again, isOriginal: false });
    assert.deepEqual(
      [report.revisionDropped, report.valuesFollowed, report.valuesToReview, report.granularToReview],
      [0, 2, 0, 0],
    );
    const carried = await call('get_attribute_revision');
    assert.deepEqual(carried.edits.map((e) => `${e.original} ${e.index} ${e.name}`), ['6 7 Betão', '4 8 Tijolo']);
    assert.deepEqual(await rows('Fills'), ['0 X', '7 Betão', '8 Tijolo']);
    assert.deepEqual(await rows('Surfaces'), ['0 X', '15 Reboco branco', '13 Pedra']);
    assert.deepEqual(await mapped(), { PenColor: '5', FillPattern: '7', Material: '15' });
    assert.deepEqual(await replaced(), ['FillPattern 8', 'Material 15']);
  });
});

// A new user's first session, through the web backend's commands only: the attribute files
// come in (both sides, pen sets, the rows of every kind, a reload's report, broken files
// refused), the work is kept as a project (checkpoints, undo and redo, save, save as, new,
// reopen, the recent list) and the original side comes back from the saved defaults.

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
const FIXTURES = resolve(here, '../../tests/fixtures/attributes');
// Real exports of a German-language installation, shared with the native tests.
const REAL = resolve(here, '../../tests/data/attributes-real');
const fixture = (name) => join(FIXTURES, name);
const real = (name) => join(REAL, name);

const UNSUPPORTED =
  'Formato não suportado: exporte todos os atributos em XML pelo Gestor de Atributos do ArchiCAD (os ficheiros TXT deixaram de ser aceites)';

// What the rows of a kind must be, read straight from the file: the attribute elements
// <ELEMENT Idx="n">…</ELEMENT> with their first Name child, behind one placeholder row.
function expectedRows(xml, element) {
  const rows = [{ index: '0', description: 'X', color: { r: 0, g: 0, b: 0 } }];
  for (const [, index, body] of xml.matchAll(new RegExp(`<${element} Idx="(\\d+)"[^>]*>([\\s\\S]*?)</${element}>`, 'g'))) {
    rows.push({ index, description: /<Name>([^<]*)<\/Name>/.exec(body)[1].trim(), color: { r: 0, g: 0, b: 0 } });
  }
  return rows;
}

// The pen rows of a file's first pen table: two placeholders, then each pen with its colour in
// 8 bits (channels above 255 are 16-bit values in the export).
function expectedPenRows(xml) {
  const eight = (text) => {
    const c = Number(text);
    return c <= 255 ? c : Math.min(255, Math.floor((c + 128) / 257));
  };
  const table = /<PenTable [\s\S]*?<\/PenTable>/.exec(xml)[0];
  const rows = ['-1', '0'].map((index) => ({ index, description: 'X', color: { r: 0, g: 0, b: 0 } }));
  for (const [, pen] of table.matchAll(/<Pen>([\s\S]*?)<\/Pen>/g)) {
    const child = (name) => new RegExp(`<${name}>([^<]*)</${name}>`).exec(pen)?.[1].trim() ?? '';
    rows.push({
      index: child('Index'),
      description: child('Description'),
      color: { r: eight(child('Red')), g: eight(child('Green')), b: eight(child('Blue')) },
    });
  }
  return rows;
}

const shape = (rows) => rows.map(({ index, description, color }) => ({ index, description, color }));
// Row ids are made afresh whenever a list is rebuilt, and a rebuilt kind moves to the end.
const byKey = (rows) =>
  rows.map(({ id, ...rest }) => rest).sort((a, b) => `${a.type}:${a.index}`.localeCompare(`${b.type}:${b.index}`));

/** One delva and one scratch folder for a describe block. */
function session() {
  const s = {};
  before(async () => {
    s.delva = await startDelva();
    s.work = await mkdtemp(join(tmpdir(), 'delva-e2e-work-'));
    Object.assign(s, commandsOf(() => s.delva));
  });
  after(async () => {
    await s.delva?.stop();
    if (s.work) await rm(s.work, { recursive: true, force: true });
  });
  return s;
}

describe('attribute files in the web backend', { timeout: 60_000 }, () => {
  const s = session();

  it('loads an original and a new attribute file and reports every row as added', async () => {
    const original = await s.call('load_attributes', { path: fixture('three_pen_tables.xml'), isOriginal: true });
    assert.equal(original.importedCount, 19);
    assert.deepEqual(original.types, ['Fills', 'Foo', 'Layers', 'Line Types', 'Pen Tables', 'Pens']);
    assert.equal(original.added.length, 19);
    assert.deepEqual([original.removed, original.changed], [[], []]);

    // The new side is built from the real exports one after the other: each reload adds its kind.
    const layers = await s.call('load_attributes', { path: real('layers-lux.xml'), isOriginal: false });
    assert.deepEqual(layers.types, ['Layer Combinations', 'Layers']);
    assert.equal(layers.importedCount, 62 + 3);
    await s.call('load_attributes', { path: real('linetypes-basic.xml'), isOriginal: false });
    const pens = await s.call('load_attributes', { path: real('pens-lux.xml'), isOriginal: false });
    assert.deepEqual(pens.types, ['Pen Tables', 'Pens']);
    assert.equal(pens.added.length, 257 + 2);
    assert.deepEqual([pens.removed, pens.changed], [[], []]);

    assert.deepEqual(await s.call('get_attributes_count'), [19, 65 + 16 + 259]);
    assert.deepEqual(await s.call('get_attribute_types'), [
      'Fills',
      'Foo',
      'Layer Combinations',
      'Layers',
      'Line Types',
      'Pen Tables',
      'Pens',
    ]);
    const paths = await s.call('get_import_paths');
    assert.equal(paths.originalAttributes, fixture('three_pen_tables.xml'));
    assert.equal(paths.newAttributes, real('pens-lux.xml'));
    assert.equal(await s.call('has_unsaved_changes'), true);
  });

  it('chooses a pen set of a side and reports the pens that changed', async () => {
    assert.deepEqual(await s.call('get_pen_tables', { isOriginal: true }), [
      { index: 1, name: 'Escritório', penCount: 3, selected: true },
      { index: 2, name: 'Impressão', penCount: 2, selected: false },
      { index: 3, name: 'Apresentação', penCount: 1, selected: false },
    ]);
    assert.deepEqual(await s.call('get_pen_tables', { isOriginal: false }), [
      { index: 1, name: '00 LUX', penCount: 255, selected: true },
    ]);

    const report = await s.call('select_pen_table', { isOriginal: true, index: 2 });
    assert.deepEqual(report.types, ['Pens']);
    assert.equal(report.importedCount, 4);
    assert.deepEqual(report.added, []);
    assert.deepEqual(report.removed, [{ type: 'Pens', index: '3', description: 'Azul' }]);
    assert.deepEqual(report.changed, [
      { type: 'Pens', index: '1', oldDescription: 'Preta fina', newDescription: 'Cinza', colorChanged: true },
      { type: 'Pens', index: '2', oldDescription: 'Vermelha', newDescription: 'Verde', colorChanged: true },
    ]);
    const selected = async () =>
      (await s.call('get_pen_tables', { isOriginal: true })).filter((t) => t.selected).map((t) => t.index);
    assert.deepEqual(await selected(), [2]);

    assert.equal(await s.refusal('select_pen_table', { isOriginal: true, index: 99 }), 'Tabela de canetas 99 não existe no XML');
    assert.deepEqual(await selected(), [2]);
    assert.equal((await s.call('get_attributes_by_type', { attrType: 'Pens', isOriginal: true })).length, 4);
  });

  it('lists the rows of every kind as the files hold them', async () => {
    const own = await readFile(fixture('three_pen_tables.xml'), 'utf8');
    const cases = [
      [true, 'Pen Tables', own, 'PenTable'],
      [true, 'Layers', own, 'Layer'],
      [true, 'Fills', own, 'Fill'],
      [true, 'Line Types', own, 'LineType'],
      [true, 'Foo', own, 'Foo'],
      [false, 'Pen Tables', await readFile(real('pens-lux.xml'), 'utf8'), 'PenTable'],
      [false, 'Layers', await readFile(real('layers-lux.xml'), 'utf8'), 'Layer'],
      [false, 'Layer Combinations', await readFile(real('layers-lux.xml'), 'utf8'), 'LayerCombination'],
      [false, 'Line Types', await readFile(real('linetypes-basic.xml'), 'utf8'), 'LineType'],
    ];
    for (const [isOriginal, attrType, xml, element] of cases) {
      const rows = await s.call('get_attributes_by_type', { attrType, isOriginal });
      assert.ok(
        rows.every((r) => r.type === attrType && /^[0-9a-f-]{36}$/.test(r.id)),
        attrType,
      );
      assert.deepEqual(shape(rows), expectedRows(xml, element), `${attrType} of the ${isOriginal ? 'original' : 'new'} side`);
    }
    const pens = await s.call('get_attributes_by_type', { attrType: 'Pens', isOriginal: false });
    assert.deepEqual(shape(pens), expectedPenRows(await readFile(real('pens-lux.xml'), 'utf8')));
    assert.deepEqual(await s.call('get_attributes_by_type', { attrType: 'layers', isOriginal: true }), []);
  });

  it('reports what a reload removed and keeps the kinds the new file lacks', async () => {
    const fills = await s.call('get_attributes_by_type', { attrType: 'Fills', isOriginal: true });
    const report = await s.call('load_attributes', { path: fixture('layers_only.xml'), isOriginal: true });
    assert.deepEqual(report.types, ['Layers']);
    assert.equal(report.importedCount, 3);
    assert.deepEqual(report.added, []);
    assert.deepEqual(report.removed, [{ type: 'Layers', index: '7', description: 'Mobiliário' }]);
    assert.deepEqual(report.changed, []);
    assert.deepEqual(await s.call('get_attributes_by_type', { attrType: 'Fills', isOriginal: true }), fills);
    assert.deepEqual(
      shape(await s.call('get_attributes_by_type', { attrType: 'Layers', isOriginal: true })).map((r) => r.index),
      ['0', '1', '2'],
    );
  });

  it('refuses a broken file with its message and changes nothing', async () => {
    // A clean project first, so that a refused load that marked it unsaved would show.
    await s.call('save_project_as', { path: join(s.work, 'before.delva') });
    const truncated = join(s.work, 'truncated.xml');
    await writeFile(
      truncated,
      '<?xml version="1.0"?>\n<AttributeFile Mv="1"><RegisteredAttributes><Attributes Type="x"><Layer Idx="1"',
    );
    const missing = join(s.work, 'missing.xml');
    const cases = [
      [fixture('txt_export.txt'), UNSUPPORTED],
      [
        fixture('only_white_space.xml'),
        'Erro ao processar atributos: Ficheiro vazio: não tem o elemento <AttributeFile> do Gestor de Atributos',
      ],
      [truncated, 'Erro ao processar atributos: XML inválido (posição 87): o texto termina dentro de uma marca'],
      [missing, `Erro ao ler ${missing}: No such file or directory`],
    ];
    const everything = async () => ({
      original: await s.call('get_original_attributes'),
      fresh: await s.call('get_new_attributes'),
      originalFile: await s.call('get_attribute_file', { isOriginal: true }),
      newFile: await s.call('get_attribute_file', { isOriginal: false }),
      penTables: [await s.call('get_pen_tables', { isOriginal: true }), await s.call('get_pen_tables', { isOriginal: false })],
      paths: await s.call('get_import_paths'),
      unsaved: await s.call('has_unsaved_changes'),
    });
    const before = await everything();
    assert.equal(before.unsaved, false);
    for (const [path, message] of cases) {
      for (const isOriginal of [true, false]) {
        assert.equal(await s.refusal('load_attributes', { path, isOriginal }), message, path);
      }
    }
    assert.deepEqual(await everything(), before);
  });
});

describe('a project in the web backend', { timeout: 60_000 }, () => {
  const s = session();
  const UPDATE = 'history.updateAttributes';
  const CLEAR = 'history.clearAttributes';
  let first;
  let second;
  let saved;

  const everything = async () => ({
    original: await s.call('get_original_attributes'),
    fresh: await s.call('get_new_attributes'),
    penTables: [await s.call('get_pen_tables', { isOriginal: true }), await s.call('get_pen_tables', { isOriginal: false })],
    paths: await s.call('get_import_paths'),
  });

  before(() => {
    first = join(s.work, 'first.delva');
    second = join(s.work, 'second.delva');
  });

  it('starts with no history, no project and no recent projects', async () => {
    assert.deepEqual(await s.call('get_history_state'), { undo: null, redo: null });
    assert.equal(await s.call('get_project_path'), null);
    assert.equal(await s.call('has_unsaved_changes'), false);
    assert.deepEqual(await s.call('get_recent_projects'), []);
    assert.equal(await s.refusal('undo_edit'), 'Nada para desfazer');
    assert.equal(await s.refusal('save_project', { path: null }), 'Nenhum ficheiro de projecto definido. Use Guardar Como.');
  });

  it('saves the loaded work as a project and lists it as recent', async () => {
    await s.call('load_attributes', { path: fixture('three_pen_tables.xml'), isOriginal: true });
    await s.call('select_pen_table', { isOriginal: true, index: 3 });
    await s.call('load_attributes', { path: fixture('layers_only.xml'), isOriginal: false });
    assert.equal(await s.call('has_unsaved_changes'), true);

    assert.equal(await s.call('save_project_as', { path: first }), null);
    assert.equal(await s.call('has_unsaved_changes'), false);
    assert.equal(await s.call('get_project_path'), first);
    assert.deepEqual(await s.call('get_recent_projects'), [first]);
  });

  it('undoes and redoes edits under the labels of their checkpoints', async () => {
    const atSave = await s.call('get_new_attributes');
    assert.deepEqual(await s.call('checkpoint', { label: UPDATE }), { undo: UPDATE, redo: null });
    assert.equal(await s.call('has_unsaved_changes'), false, 'a checkpoint alone changes nothing');
    await s.call('load_attributes', { path: fixture('three_pen_tables.xml'), isOriginal: false });
    const reloaded = await s.call('get_new_attributes');
    assert.equal(await s.call('has_unsaved_changes'), true);

    assert.deepEqual(await s.call('undo_edit'), { undo: null, redo: UPDATE });
    assert.deepEqual(await s.call('get_new_attributes'), atSave);
    assert.equal(await s.call('has_unsaved_changes'), false, 'undone back to the saved state');

    assert.deepEqual(await s.call('redo_edit'), { undo: UPDATE, redo: null });
    assert.deepEqual(await s.call('get_new_attributes'), reloaded);
    assert.equal(await s.call('has_unsaved_changes'), true);
    assert.equal(await s.refusal('redo_edit'), 'Nada para refazer');

    assert.deepEqual(await s.call('checkpoint', { label: CLEAR }), { undo: CLEAR, redo: null });
    await s.call('clear_attributes');
    assert.deepEqual(await s.call('get_attributes_count'), [0, 0]);
    assert.deepEqual(await s.call('undo_edit'), { undo: UPDATE, redo: CLEAR });
    assert.deepEqual(await s.call('get_new_attributes'), reloaded);
    assert.deepEqual(await s.call('get_history_state'), { undo: UPDATE, redo: CLEAR });
  });

  it('saves to the project path, keeps the history, and a failed save changes nothing', async () => {
    assert.equal(await s.call('save_project', { path: null }), first);
    assert.equal(await s.call('has_unsaved_changes'), false);
    assert.deepEqual(await s.call('get_history_state'), { undo: UPDATE, redo: CLEAR });
    saved = await everything();

    const bytes = await readFile(first);
    const nowhere = join(s.work, 'no-such-folder', 'x.delva');
    assert.equal(await s.refusal('save_project_as', { path: nowhere }), 'Erro ao criar ficheiro: No such file or directory');
    assert.equal(await s.call('get_project_path'), first);
    assert.equal(await s.call('has_unsaved_changes'), false);
    assert.deepEqual(await s.call('get_recent_projects'), [first]);
    assert.deepEqual(await readFile(first), bytes);

    assert.equal(await s.call('save_project_as', { path: second }), null);
    assert.equal(await s.call('get_project_path'), second);
    assert.deepEqual(await s.call('get_recent_projects'), [second, first]);
  });

  it('starts a new project empty and clean', async () => {
    await s.call('checkpoint', { label: UPDATE });
    await s.call('load_attributes', { path: fixture('layers_only.xml'), isOriginal: true });
    assert.equal(await s.call('new_project'), null);
    assert.deepEqual(await s.call('get_attributes_count'), [0, 0]);
    assert.deepEqual(await s.call('get_pen_tables', { isOriginal: true }), []);
    assert.equal(await s.call('get_project_path'), null);
    assert.equal(await s.call('has_unsaved_changes'), false);
    assert.deepEqual(await s.call('get_history_state'), { undo: null, redo: null });
    assert.equal(await s.refusal('undo_edit'), 'Nada para desfazer');
  });

  it('reopens the saved project with its rows, pen sets and paths, clean and without history', async () => {
    assert.equal(await s.call('open_project', { path: first }), null);
    assert.deepEqual(await everything(), saved);
    assert.deepEqual(
      (await s.call('get_pen_tables', { isOriginal: true })).filter((t) => t.selected).map((t) => t.index),
      [3],
    );
    assert.equal(await s.call('get_project_path'), first);
    assert.equal(await s.call('has_unsaved_changes'), false);
    assert.deepEqual(await s.call('get_history_state'), { undo: null, redo: null });
    assert.deepEqual(await s.call('get_recent_projects'), [first, second]);
  });

  it('refuses to open a file that is not a project and keeps the open one', async () => {
    assert.equal(await s.refusal('open_project', { path: fixture('layers_only.xml') }), 'Erro ao ler ZIP: Not a zip archive');
    assert.deepEqual(await everything(), saved);
    assert.equal(await s.call('get_project_path'), first);
    assert.deepEqual(await s.call('get_recent_projects'), [first, second]);
  });
});

describe('saved original defaults in the web backend', { timeout: 60_000 }, () => {
  const s = session();

  it('brings the saved original side back into a new project and leaves it clean', async () => {
    assert.equal(await s.call('get_original_defaults'), null);
    await s.call('load_attributes', { path: fixture('three_pen_tables.xml'), isOriginal: true });
    await s.call('select_pen_table', { isOriginal: true, index: 2 });

    const info = await s.call('save_original_defaults');
    assert.equal(info.sourceName, 'three_pen_tables.xml');
    assert.match(info.savedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00$/);
    assert.deepEqual([info.penTableCount, info.attributeCount], [3, 9]);
    assert.deepEqual(await s.call('get_original_defaults'), info);
    const rows = byKey(await s.call('get_original_attributes'));
    const penTables = await s.call('get_pen_tables', { isOriginal: true });

    await s.call('new_project');
    assert.deepEqual(await s.call('get_original_attributes'), []);
    assert.equal(await s.call('has_unsaved_changes'), false);

    const report = await s.call('load_original_defaults', { automatic: true });
    assert.equal(report.importedCount, rows.length);
    assert.equal(report.added.length, rows.length);
    assert.deepEqual([report.removed, report.changed], [[], []]);
    assert.deepEqual(byKey(await s.call('get_original_attributes')), rows);
    assert.deepEqual(await s.call('get_pen_tables', { isOriginal: true }), penTables);
    assert.equal(await s.call('has_unsaved_changes'), false);
    assert.equal((await s.call('get_import_paths')).originalAttributes, null, 'the project names no file for a default');
  });

  it('leaves the project unsaved when the user loads the defaults by hand', async () => {
    await s.call('load_original_defaults', { automatic: false });
    assert.equal(await s.call('has_unsaved_changes'), true);
  });
});

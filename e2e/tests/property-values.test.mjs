// The property side of a session on a library from the benchmark generator, through the web
// backend's commands only: the properties load, type and value mappings are generated and
// edited, replacements are loaded and saved, and the effective values show the replaced, the
// mapped and the own value where each applies.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { commandsOf, generatorBinary } from '../support/commands.mjs';
import { startDelva } from '../support/delva.mjs';

const lowerName = (text) => text.trim().toLowerCase();

describe('property values in the web backend', { timeout: 120_000 }, () => {
  let delva;
  let work;
  let library;
  const { call, refusal } = commandsOf(() => delva);

  before(async () => {
    work = await mkdtemp(join(tmpdir(), 'delva-e2e-properties-'));
    library = join(work, 'library');
    execFileSync(generatorBinary(), [`--out=${library}`, '--size=small']);
    delva = await startDelva();
  });
  after(async () => {
    await delva?.stop();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it('loads the properties with one type mapping per type', async () => {
    await call('load_attributes', { path: join(library, 'original', 'attributes.xml'), isOriginal: true });
    await call('load_attributes', { path: join(library, 'new', 'attributes.xml'), isOriginal: false });
    const manifest = await readFile(join(library, 'manifest.txt'), 'utf8');
    const count = Number(/^properties\t(\d+)$/m.exec(manifest)[1]);
    assert.equal(await call('load_properties', { path: join(library, 'properties.json') }), count);
    assert.deepEqual(await call('get_properties_count'), [count, 0]);

    const types = await call('get_property_types');
    const mappings = await call('get_type_mappings');
    for (const type of types) assert.ok(mappings.some((m) => m.tipoPropriedade === type), type);
    assert.equal(mappings.find((m) => m.tipoPropriedade === 'PenColor').tipoAtributo, 'Pens');
    assert.equal(mappings.find((m) => m.tipoPropriedade === 'Material').tipoAtributo, 'Surfaces');
  });

  it('proposes new values by index and by name, and takes only valid edits', async () => {
    const mappings = await call('generate_value_mappings');
    assert.ok(mappings.length > 0);
    const [original, fresh] = await Promise.all([call('get_original_attributes'), call('get_new_attributes')]);
    const row = (rows, type, index) => rows.find((a) => a.type === type && a.index === index);

    // Every proposal names an attribute of the new file; one that moved keeps the name.
    let moved = 0;
    for (const m of mappings.filter((m) => m.tipoPropriedade === 'Material' && m.valorNovo !== '')) {
      const target = row(fresh, 'Surfaces', m.valorNovo);
      assert.ok(target, `Material ${m.valorOriginal} → ${m.valorNovo}`);
      if (m.valorNovo !== m.valorOriginal) {
        moved += 1;
        assert.equal(lowerName(target.description), lowerName(row(original, 'Surfaces', m.valorOriginal).description));
      }
    }
    assert.ok(moved > 0, 'no surface followed its name to another index');
    const length = mappings.find((m) => m.tipoPropriedade === 'Length');
    assert.equal(length.valorNovo, length.valorOriginal);

    const pen = mappings.find((m) => m.tipoPropriedade === 'PenColor');
    assert.equal(
      await refusal('update_value_mapping', { id: pen.id, valorNovo: '256' }),
      '«256» não é um valor válido para PenColor: espera-se uma caneta de -1 a 255',
    );
    await call('update_value_mapping', { id: pen.id, valorNovo: '77' });
    const typeRow = (await call('get_type_mappings')).find((m) => m.tipoPropriedade === 'Length');
    await call('update_type_mapping', { id: typeRow.id, attributeType: 'Layers' });
    assert.equal((await call('get_type_mappings')).find((m) => m.id === typeRow.id).tipoAtributo, 'Layers');
  });

  it('loads and saves replacements and resolves the replaced, the mapped and the own value', async () => {
    const properties = await call('get_properties');
    const mappings = await call('get_value_mappings');
    const pen = mappings.find((m) => m.valorNovo === '77');
    const valueText = (p) => (typeof p.value === 'string' ? p.value : JSON.stringify(p.value));
    const mapped = properties.filter((p) => p.type === 'PenColor' && valueText(p) === pen.valorOriginal);
    assert.ok(mapped.length >= 2, 'two properties share the edited pen value');
    const [replaced, followsMapping] = mapped;
    const own = properties.find((p) => p.type === 'String');

    const file = join(work, 'replacements.json');
    await writeFile(
      file,
      '\uFEFF' + JSON.stringify([{ meaning: replaced.meaning, propertyType: 'PenColor', newValue: '5' }, { meaning: 'Nowhere', property_type: 'String', new_value: 'x' }]),
    );
    assert.equal(await call('load_granular_replacements', { filePath: file, mode: 'merge' }), 1);
    assert.equal(await call('get_granular_replacements_count'), 2);
    const saved = join(work, 'saved.json');
    await call('save_granular_replacements', { filePath: saved });
    assert.deepEqual(JSON.parse(await readFile(saved, 'utf8')), [
      { meaning: replaced.meaning, property_type: 'PenColor', new_value: '5', source: 'manual', needs_review: false },
      { meaning: 'Nowhere', property_type: 'String', new_value: 'x', source: 'manual', needs_review: false },
    ]);
    await writeFile(file, '[{"meaning": 1}]');
    assert.match(await refusal('load_granular_replacements', { filePath: file, mode: 'replace' }), /^Erro ao processar JSON: /);
    assert.equal(await call('get_granular_replacements_count'), 2);

    assert.equal(await call('resolve_property_value', { meaning: replaced.meaning, propType: 'PenColor' }), '5');
    assert.equal(await call('resolve_property_value', { meaning: followsMapping.meaning, propType: 'PenColor' }), '77');
    assert.equal(await call('resolve_property_value', { meaning: own.meaning, propType: 'String' }), valueText(own));
    assert.equal(
      await refusal('resolve_property_value', { meaning: own.meaning, propType: 'Nope' }),
      `Propriedade não encontrada: ${own.meaning} (Nope)`,
    );

    const [rows, total] = await call('get_properties_with_resolved_values', { offset: 0, limit: 100_000, typeFilter: 'PenColor' });
    assert.equal(total, properties.filter((p) => p.type === 'PenColor').length);
    const shown = (meaning) => rows.find((r) => r.meaning === meaning);
    assert.deepEqual(shown(replaced.meaning), { meaning: replaced.meaning, type: 'PenColor', value: pen.valorOriginal, resolved_value: '5', is_changed: true });
    assert.equal(shown(followsMapping.meaning).resolved_value, '77');
  });
});

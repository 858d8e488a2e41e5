// The processed-properties export of a library from the benchmark generator, through the web
// backend's commands only. The generated library carries values Archicad would refuse for
// their types, so its export is blocked first; once those properties are retyped, the
// attributes and properties are loaded, a pen is remapped, processing counts the changes and
// the export writes the user's own document back: the file must equal that document in the
// program's layout (members sorted, two spaces, no byte-order mark, shortest floats) with only
// the remapped values changed, nulls, arrays, objects and huge integers as they were.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { commandsOf, generatorBinary } from '../support/commands.mjs';
import { startDelva } from '../support/delva.mjs';
import { CLASS_OF, fitsClass, LABEL, loaded, typeOf } from '../support/archicad_values.mjs';
import { fitsInt64, floatJson, isNumber, parseWithSources, propertyObjects, writeJson } from '../support/json_source.mjs';

/** A new text in the kind of the value it replaces, as a value of the parsed document. */
function processed({ kind }, text) {
  if (kind === 'integer' && /^[+-]?\d+$/.test(text)) return { number: BigInt(text).toString() };
  if ((kind === 'integer' || kind === 'float') && /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(text)) {
    return { number: floatJson(Number(text)) };
  }
  if (kind === 'bool' && /^(0|1|no|yes|true|false)$/i.test(text)) return /^(1|yes|true)$/i.test(text);
  return text;
}

describe('the processed-properties export in the web backend', { timeout: 120_000 }, () => {
  let delva;
  let work;
  let library;
  let document;
  const { call, refusal } = commandsOf(() => delva);

  before(async () => {
    work = await mkdtemp(join(tmpdir(), 'delva-e2e-export-'));
    library = join(work, 'library');
    execFileSync(generatorBinary(), [`--out=${library}`, '--size=small']);
    document = parseWithSources(await readFile(join(library, 'properties.json'), 'utf8'));
    delva = await startDelva();
    await call('load_attributes', { path: join(library, 'original', 'attributes.xml'), isOriginal: true });
    await call('load_attributes', { path: join(library, 'new', 'attributes.xml'), isOriginal: false });
  });
  after(async () => {
    await delva?.stop();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it('blocks the export of values Archicad would refuse, naming the first ten', async () => {
    await call('load_properties', { path: join(library, 'properties.json') });
    const failures = propertyObjects(document).filter((o) => !fitsClass(o));
    assert.ok(failures.length > 10, `only ${failures.length} invalid values`);

    const out = join(work, 'blocked.json');
    const lines = (await refusal('save_processed_properties', { path: out })).split('\n');
    assert.equal(lines[0], `Exportação bloqueada: ${failures.length} propriedade(s) com esquema inválido para o Archicad.`);
    assert.equal(lines.length, 12);
    failures.slice(0, 10).forEach((o, n) => {
      const label = LABEL[CLASS_OF[typeOf(o)]];
      assert.equal(lines[n + 1], `  • ${o.get('meaning')} (${typeOf(o)}): valor «${loaded(o).text}» — esperado ${label}`);
    });
    assert.equal(lines[11], `  … e mais ${failures.length - 10} (ver registo)`);
    assert.equal(existsSync(out), false);
  });

  it('writes the user\'s document back with only the remapped values changed', async () => {
    // The invalid values go under a type Archicad does not check; the file is written with a
    // byte-order mark, four spaces and its members in reverse order, all of which the export undoes.
    const objects = propertyObjects(document);
    for (const o of objects) if (!fitsClass(o)) o.set('type', 'Custom');
    const source = join(work, 'properties.json');
    await writeFile(source, '\uFEFF' + writeJson(document, { indent: 4, keyOrder: (a, b) => (a < b ? 1 : a > b ? -1 : 0) }));
    assert.equal(await call('load_properties', { path: source }), objects.length);

    const generated = await call('generate_value_mappings');
    const values = new Map(objects.map((o) => [`${typeOf(o)}\u0000${loaded(o).text}`, o]));
    const pen = generated.find((m) => m.tipoPropriedade === 'PenColor' && values.has(`PenColor\u0000${m.valorOriginal}`));
    await call('update_value_mapping', { id: pen.id, valorNovo: '77' });
    const mapped = new Map();
    for (const m of await call('get_value_mappings')) {
      if (m.valorNovo !== '') mapped.set(`${m.tipoPropriedade}\u0000${m.valorOriginal}`, m.valorNovo);
    }

    // The expected file: the document as read, each value changed where its mapping gives another text.
    let changed = 0;
    let remappedPens = 0;
    for (const o of objects) {
      const value = loaded(o);
      const text = mapped.get(`${typeOf(o)}\u0000${value.text}`);
      if (text !== undefined && text !== value.text) {
        o.set('value', processed(value, text));
        changed += 1;
        if (typeOf(o) === 'PenColor' && text === '77') remappedPens += 1;
      } else if (!o.has('value')) {
        o.set('value', '');
      }
    }
    assert.ok(remappedPens > 0 && changed > remappedPens, `${changed} changes, ${remappedPens} of the edited pen`);

    const stats = await call('process_mappings');
    assert.equal(stats.total_properties, objects.length);
    assert.equal(stats.properties_changed, changed);
    assert.deepEqual(await call('get_processing_stats'), stats);
    const comparison = await call('get_comparison_stats');
    assert.equal(comparison.changed, changed);
    assert.equal(comparison.unchanged, objects.length - changed);
    assert.ok(comparison.by_type.find((t) => t.property_type === 'PenColor').changed >= remappedPens);

    const out = join(work, 'processed.json');
    assert.equal(await call('save_processed_properties', { path: out }), objects.length);
    const written = await readFile(out, 'utf8');
    assert.notEqual(written.charCodeAt(0), 0xfeff);
    assert.equal(written.endsWith('\n'), false);
    assert.ok(written === writeJson(document), 'the export differs from the document in the program\'s layout');

    // What must survive untouched is really there.
    const kept = objects.filter((o) => typeOf(o) === 'Custom' || typeOf(o) === 'Dictionary' || typeOf(o) === 'Integer').map((o) => o.get('value'));
    assert.ok(kept.some((v) => v === null), 'a null');
    assert.ok(kept.some((v) => Array.isArray(v)), 'an array');
    assert.ok(kept.some((v) => v instanceof Map), 'an object');
    assert.ok(kept.some((v) => isNumber(v) && /^\d{20,}$/.test(v.number)), 'an integer beyond 2^64');
    assert.ok(kept.some((v) => isNumber(v) && /^\d+$/.test(v.number) && !fitsInt64(v.number)), 'an integer beyond 2^63');

    // Nothing of the project changed: the same effective values, the same counts.
    assert.deepEqual(await call('get_comparison_stats'), comparison);
  });
});

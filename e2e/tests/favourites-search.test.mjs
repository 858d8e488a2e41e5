// Favourites and search and replace of a library from the benchmark generator, through the web
// backend's commands only: the favourites folder is scanned, a generated favourite and one
// whose parameter differs from its property only in the case of its type are applied, a
// search-and-replace records a manual value, and the processed export writes all of them; a
// second properties load applies the favourites again where nothing replaces the meaning.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fitsClass, typeOf } from '../support/archicad_values.mjs';
import { commandsOf, generatorBinary } from '../support/commands.mjs';
import { startDelva } from '../support/delva.mjs';
import { isNumber, parseWithSources, propertyObjects, writeJson } from '../support/json_source.mjs';

/** Whether the exported value is the favourite's (numbers compared as numbers). */
function sameValue(exported, wanted) {
  if (typeof wanted === 'number') return isNumber(exported) && Math.abs(Number(exported.number) - wanted) < 1e-9;
  if (isNumber(exported)) return String(wanted) !== '' && Math.abs(Number(exported.number) - Number(wanted)) < 1e-9;
  return exported === wanted;
}

describe('favourites and search and replace in the web backend', { timeout: 120_000 }, () => {
  let delva;
  let work;
  let library;
  let source;
  let objects;
  const { call } = commandsOf(() => delva);

  before(async () => {
    work = await mkdtemp(join(tmpdir(), 'delva-e2e-favourites-'));
    library = join(work, 'library');
    execFileSync(generatorBinary(), [`--out=${library}`, '--size=small']);
    // Values Archicad would refuse go under a type it does not check, so the export is not blocked.
    const document = parseWithSources(await readFile(join(library, 'properties.json'), 'utf8'));
    objects = propertyObjects(document);
    for (const o of objects) if (!fitsClass(o)) o.set('type', 'Custom');
    source = join(work, 'properties.json');
    await writeFile(source, writeJson(document));
    delva = await startDelva();
    await call('load_attributes', { path: join(library, 'original', 'attributes.xml'), isOriginal: true });
    await call('load_attributes', { path: join(library, 'new', 'attributes.xml'), isOriginal: false });
    assert.equal(await call('load_properties', { path: source }), objects.length);
  });
  after(async () => {
    await delva?.stop();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it('applies scanned favourites and a replace, exports them and applies the favourites again after a load', async () => {
    const folder = join(library, 'favorites');
    const files = await call('scan_favorites_folder_cmd', { folderPath: folder });
    assert.ok(files.length > 0);
    assert.deepEqual((await call('get_import_paths')).favoritesFolder, folder);
    const names = files.map((f) => f.name.toLowerCase());
    assert.deepEqual(names, [...names].sort((a, b) => (Buffer.from(a) < Buffer.from(b) ? -1 : a === b ? 0 : 1)));

    let generated;
    for (const f of files) {
      const preview = await call('preview_favorite_import', { favoritePath: f.path });
      if (preview.matches.some((m) => m.status === 'matched')) {
        generated = { file: f, preview };
        break;
      }
    }
    assert.ok(generated, 'no generated favourite changes a value');

    // A favourite whose parameter type differs from its property's only in case.
    const plain = (meaning) => /^[^/<>&"]+\/[^/<>&"]+$/.test(meaning) && !/(_\d+|\.gsm)\//.test(meaning) &&
      !meaning.includes(' - ') && !/\/(gs_|ac_|AC_)/.test(meaning);
    const length = objects.find((o) => typeOf(o) === 'Length' && plain(o.get('meaning')) &&
      objects.find((p) => p.get('meaning').startsWith(o.get('meaning'))) === o);
    const [object, parameter] = length.get('meaning').split('/');
    const cased = join(folder, 'AddPars', `Favorite - 900 - Caso - ${object}.xml`);
    await writeFile(cased, `<AddPar><Parameters><length Name="${parameter}"><Value>12.75</Value></length></Parameters></AddPar>`);
    const casedPreview = await call('preview_favorite_import', { favoritePath: cased });
    assert.deepEqual(casedPreview.matches.map((m) => [m.json_meaning, m.parameter_type, m.status]),
      [[length.get('meaning'), 'length', 'matched']]);

    const results = await call('apply_multiple_favorites', { favoritePaths: [generated.file.path, cased] });
    assert.equal(results[1].changes_count, 1);
    const applied = generated.preview.matches.filter((m) => m.status === 'matched' && m.json_meaning !== length.get('meaning'));
    assert.ok(applied.length > 0);

    // A search-and-replace of one text property by its whole meaning.
    const text = objects.find((o) => typeOf(o) === 'String' && !applied.some((m) => m.json_meaning === o.get('meaning')) &&
      objects.filter((p) => p.get('meaning') === o.get('meaning')).length === 1);
    const hits = await call('search_properties', { pattern: text.get('meaning'), mode: 'exact', caseSensitive: true, typeFilter: 'String' });
    assert.equal(hits.length, 1);
    assert.equal(await call('search_and_replace', { pattern: text.get('meaning'), mode: 'exact', caseSensitive: true, typeFilter: 'String', newValue: 'Substituído' }), 1);

    await call('process_mappings');
    const out = join(work, 'processed.json');
    assert.equal(await call('save_processed_properties', { path: out }), objects.length);
    const exported = new Map();
    for (const o of propertyObjects(parseWithSources(await readFile(out, 'utf8')))) {
      if (!exported.has(o.get('meaning'))) exported.set(o.get('meaning'), o.get('value'));
    }
    for (const m of applied) assert.ok(sameValue(exported.get(m.json_meaning), m.new_value), `${m.json_meaning}: ${JSON.stringify(m.new_value)}`);
    assert.ok(sameValue(exported.get(length.get('meaning')), 12.75));
    assert.equal(exported.get(text.get('meaning')), 'Substituído');

    // Without its favourite replacements, a new load brings them back; the manual one stays alone.
    for (const g of await call('get_granular_replacements')) {
      if (g.source === 'favorite') await call('remove_granular_replacement', { meaning: g.meaning, propertyType: g.property_type, source: 'favorite' });
    }
    assert.equal((await call('get_granular_replacements')).length, 1);
    await call('load_properties', { path: source });
    const again = await call('get_granular_replacements');
    assert.ok(again.some((g) => g.meaning === length.get('meaning') && g.property_type === 'Length' && g.new_value === '12.75' && g.source === 'favorite'));
    for (const m of applied) assert.ok(again.some((g) => g.meaning === m.json_meaning && g.source === 'favorite'), m.json_meaning);
    assert.ok(again.some((g) => g.meaning === text.get('meaning') && g.source === 'manual'));
  });
});

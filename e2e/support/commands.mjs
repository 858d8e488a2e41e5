// Calling the program's commands the way the page does, over the web backend, and the
// generator of synthetic libraries built beside the program.

import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { delvaBinary } from './delva.mjs';

/** The generator built beside the program: DELVA_BENCH_GEN, else build/bench/delva_bench_gen. */
export function generatorBinary() {
  const bin = process.env.DELVA_BENCH_GEN ?? join(dirname(delvaBinary()), 'bench', 'delva_bench_gen');
  if (!existsSync(bin)) throw new Error(`The library generator is missing: ${bin} (ninja -C build delva_bench_gen)`);
  return bin;
}

/** POST /ipc/NAME with the arguments; the status and the decoded answer. */
export async function send(delva, name, args) {
  const response = await fetch(`${delva.origin}/ipc/${encodeURIComponent(name)}`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${delva.token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  });
  return { status: response.status, body: JSON.parse(await response.text()) };
}

/**
 * call: the answer of a command that must succeed; refusal: the failure text of one that must
 * fail. `delva` is read at each call, so the helpers can be made before the program starts.
 */
export function commandsOf(getDelva) {
  const call = async (name, args = {}) => {
    const r = await send(getDelva(), name, args);
    assert.equal(r.status, 200, `${name} ${JSON.stringify(args)} answered ${r.status} ${JSON.stringify(r.body)}`);
    return r.body;
  };
  const refusal = async (name, args = {}) => {
    const r = await send(getDelva(), name, args);
    assert.equal(r.status, 400, `${name} ${JSON.stringify(args)} answered ${r.status} ${JSON.stringify(r.body)}`);
    return r.body;
  };
  return { call, refusal };
}

/**
 * Loads a generated library's three files, as a user does on the Load step: the original and
 * the new attribute files, then the properties; answers the number of properties.
 */
export async function loadGeneratedLibrary({ call }, folder) {
  await call('load_attributes', { path: join(folder, 'original', 'attributes.xml'), isOriginal: true });
  await call('load_attributes', { path: join(folder, 'new', 'attributes.xml'), isOriginal: false });
  return call('load_properties', { path: join(folder, 'properties.json') });
}

// The commands the front end lists as not built on the native side yet (its own list, read from
// its source so that there is one).
const UNBUILT_SOURCE = fileURLToPath(new URL('../../ui/src/lib/api/unbuilt_commands.ts', import.meta.url));
export const UNBUILT_COMMANDS = [...readFileSync(UNBUILT_SOURCE, 'utf8').matchAll(/^\s*'([a-z_]+)',$/gm)].map(
  ([, name]) => name,
);

/** The getters the main window's reload asks for. */
export const RELOAD_GETTERS = [
  'get_original_attributes',
  'get_new_attributes',
  'get_properties',
  'get_properties_count',
  'get_properties_file_path',
  'get_type_mappings',
  'get_value_mappings',
  'get_property_types',
];

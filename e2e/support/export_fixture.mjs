// The hand-worked fixture of the attribute export (tests/fixtures/export): its source, what the
// export must write, and the revision that makes it so, committed through a project file that
// the native side opens (a revision arrives in a project just as the review page leaves it).

import { readdir, readFile, writeFile } from 'node:fs/promises';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { readZip, writeZip } from './zip.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const FIXTURE = resolve(here, '../../tests/fixtures/export');
export const SOURCE = join(FIXTURE, 'source', 'attributes.xml');
export const EXPECTED = join(FIXTURE, 'expected');

// Pens 3 and 7 exchanged and pen 3 edited; layer 7 moved to 40 with nothing moved to 7; fill 12
// moved to 30 under a surface that uses it; the zone category renamed.
const slots = Array.from({ length: 255 }, (_, i) => i + 1);
[slots[2], slots[6]] = [7, 3];
export const PEN_REVISION = {
  slots,
  edits: [{ table: 1, pen: 3, width: 0.35, color: { r: 255, g: 128, b: 0 }, description: 'Fino & claro' }],
};
export const ATTRIBUTE_REVISION = {
  edits: [
    { kind: 'Layers', original: 7, index: 40, name: 'Cotas' },
    { kind: 'Fills', original: 12, index: 30, name: 'Betão' },
    { kind: 'ZoneCategories', original: 2, index: 2, name: 'Escritórios' },
  ],
  fields: [],
  created: [],
};

/** The files below a folder, as relative paths in order. */
export async function filesBelow(folder) {
  const out = [];
  for (const entry of await readdir(folder, { recursive: true, withFileTypes: true })) {
    if (entry.isFile()) out.push(relative(folder, join(entry.parentPath ?? entry.path, entry.name)));
  }
  return out.sort();
}

/**
 * Saves the native side's project at `project`, puts the fixture's revision into it and opens
 * it again: the state then holds the loaded new file with that revision.
 */
export async function openWithRevision(call, project) {
  await call('save_project_as', { path: project });
  const entries = readZip(await readFile(project));
  entries.set('pen_revision.json', Buffer.from(JSON.stringify(PEN_REVISION)));
  entries.set('attribute_revision.json', Buffer.from(JSON.stringify(ATTRIBUTE_REVISION)));
  await writeFile(project, writeZip(entries));
  await call('open_project', { path: project });
}

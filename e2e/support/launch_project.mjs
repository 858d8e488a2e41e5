// A project file with original attributes of its own and a user's saved original defaults of
// other attributes, made by a delva of their own: what a start on a project file must keep apart.

import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { commandsOf } from './commands.mjs';
import { startDelva } from './delva.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const fixture = (name) => join(resolve(here, '../../tests/fixtures/attributes'), name);

/**
 * Writes `folder/Obra.delva`, whose originals are layers_only.xml's, and keeps saved defaults
 * made of three_pen_tables.xml; answers {project, originals (the project's rows), sourceName,
 * prepareHome(home) (puts the saved defaults in a HOME)}.
 */
export async function projectWithSavedDefaults(folder) {
  const maker = await startDelva();
  try {
    const { call } = commandsOf(() => maker);
    await call('load_attributes', { path: fixture('three_pen_tables.xml'), isOriginal: true });
    const { sourceName } = await call('save_original_defaults');
    const saved = await readFile(join(maker.home, '.delva', 'original_defaults.json'));
    await call('load_attributes', { path: fixture('layers_only.xml'), isOriginal: true });
    const originals = await call('get_original_attributes');
    const project = join(folder, 'Obra.delva');
    await call('save_project_as', { path: project });
    const prepareHome = async (home) => {
      await mkdir(join(home, '.delva'), { recursive: true });
      await writeFile(join(home, '.delva', 'original_defaults.json'), saved);
    };
    return { project, originals, sourceName, prepareHome };
  } finally {
    await maker.stop();
  }
}

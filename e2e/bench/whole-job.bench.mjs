// The job's main path on the large library, through the pages as a user goes (e2e/support/job.mjs):
// the three files loaded through the buttons, a revision, the value mappings generated and one
// edited, the scaled favourites folder applied, a value replaced by search, processing, both
// exports, the project saved with ctrl+S, a new project, the saved one opened from the recent list
// and its properties exported again. Each step is timed in the page from the user's action until
// its result is seen on screen, with the longest main-thread task of its own stretch: no step may
// block the page for 2 s, and loading the properties has to show its counts within 3 s.

import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { jobOf, libraryFiles } from '../support/job.mjs';
import { scaledFavorites } from './favorites_folder.mjs';
import { exportableProperties } from './libraries.mjs';
import { REPO } from './runner.mjs';

const OUT = join(process.env.DELVA_BENCH_DATA ?? join(REPO, 'bench/data'), 'whole-job-out');
const BLOCKING = { longestBelow: 2000 };

let files;

export default {
  row: 'whole-job',
  what: 'the job through the pages, each step from the action until its result is shown',
  library: 'large',
  figure: 'sum',
  async prepare({ folder }) {
    // The retyped properties come from the one writer the other rows and the native benchmark share.
    files = libraryFiles(folder, { properties: exportableProperties(folder), favorites: scaledFavorites(folder) });
    return '542,888 properties, 2,000 favourites of 50 parameters';
  },
  async run({ page, native, delva, step, index }) {
    const job = jobOf(page, delva, { timeout: 120_000 });
    // One folder for every run's exports, emptied first: the last run's files (twice 90 MB of
    // JSON, the XML with its stamps) are there to look at after the row, never kept six times.
    const out = join(OUT, 'run');
    rmSync(out, { recursive: true, force: true });
    mkdirSync(join(out, 'xml'), { recursive: true });
    // Every run starts from a new project (the last run's was saved and opened again).
    if (index > 0) {
      if (await native.call('has_unsaved_changes')) await job.hooks.answerDialogs(['Não guardar']);
      await job.newProject();
    }

    await step('the original attributes (30 MB) loaded through the button until the panel counts them', () => job.loadFile('original', files.original), { goal: BLOCKING });
    await step('the new attributes (30 MB) loaded likewise', () => job.loadFile('new', files.revised), { goal: BLOCKING });
    await step('the properties (90 MB) loaded until the panel counts them', () => job.loadFile('properties', files.properties), { goal: { below: 3000 } });
    await step('the review page: two pens exchanged, a fill renumbered, a use ticked, a fill duplicated', () => job.reviseAttributes({ renumberTo: 5000 }), { goal: BLOCKING });
    await step('the value mappings generated and one edited', () => job.mapValues(), { goal: BLOCKING });
    await step('the scaled favourites folder chosen, all selected and applied', () => job.applyFavourites(files.favorites), { goal: BLOCKING });
    await step('one value replaced through the search page', () => job.replaceBySearch({ query: '/descricao', value: 'Substituído na procura' }), { goal: BLOCKING });
    await step('processing until the statistics show', () => job.process(), { goal: BLOCKING });
    await step('the processed properties exported through the save dialog', () => job.exportJson(join(out, 'propriedades.json')), { goal: BLOCKING });
    await step('the attribute XML exported with every attribute and its 1,284 zone stamps', () => job.exportXml(join(out, 'xml', 'atributos.xml'), { scope: 'all' }), { goal: BLOCKING });
    await step('the project saved with ctrl+S', () => job.saveWithKeys(join(OUT, 'trabalho.delva')), { goal: BLOCKING });
    await step('a new project', () => job.newProject(), { goal: BLOCKING });
    await step('the saved project opened from the recent list', () => job.openRecent(), { goal: BLOCKING });
    await step('processing again', () => job.process(), { goal: BLOCKING });
    await step('the processed properties exported again', () => job.exportJson(join(out, 'de-novo.json')), { goal: BLOCKING });
  },
};

// A search of the large library on the search page: from the moment the pause after typing ends
// until the first page of hits is on screen. The page measures it itself ("delva:search-page",
// pages/search/SearchPage.svelte); the runs alternate between two queries so that each one
// starts a search.

import { join } from 'node:path';
import { exportableProperties } from './libraries.mjs';

const QUERIES = ['pen', 'mat'];

export default {
  row: 'search-page',
  what: 'a search of the properties until its first page of 100 hits is shown',
  library: 'large',
  goal: { below: 200 },
  async prepare({ native, folder }) {
    await native.call('load_attributes', { path: join(folder, 'new', 'attributes.xml'), isOriginal: false });
    const count = await native.call('load_properties', { path: exportableProperties(folder) });
    return `${count.toLocaleString('en')} properties`;
  },
  async open({ page, delva }) {
    const { hooksOf } = await import('../support/hooks.mjs');
    await hooksOf(delva).clickMenu('go_search');
    await page.getByTestId('search-field').waitFor();
  },
  async run({ page, measure, index }) {
    await measure(() => page.getByTestId('search-field').fill(QUERIES[index % QUERIES.length]));
  },
};

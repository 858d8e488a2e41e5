// reloadAll of the main window with the large library's properties loaded: every getter
// answered through the web backend, parsed by Chromium and put into the stores, as after an
// undo or an opened project. The page measures it itself ("delva:reloadAll", stores/data.ts);
// a reload of the page runs it.

import { join } from 'node:path';

const MIN_PROPERTIES = 500_000;

export default {
  row: 'reloadAll',
  what: 'reloadAll: every getter answered, parsed and put into the stores (a page reload)',
  library: 'large',
  goal: { below: 1000 },
  async prepare({ native, folder }) {
    await native.call('load_properties', { path: join(folder, 'properties.json') });
    const [count] = await native.call('get_properties_count');
    if (count < MIN_PROPERTIES) throw new Error(`the library has ${count} properties, fewer than ${MIN_PROPERTIES}`);
    return `${count.toLocaleString('en')} properties`;
  },
  async run({ page, measure }) {
    await measure(() => page.reload(), { navigation: true });
  },
};

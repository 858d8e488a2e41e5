// Processing the large library on the export page: the process button pressed until the
// statistics panel shows the counts and the by-type table. The page measures it itself
// ("delva:export-process", pages/export/ExportPage.svelte).

import { loadGeneratedLibrary } from '../support/commands.mjs';
import { exportableProperties } from './libraries.mjs';

export default {
  row: 'export-process',
  what: 'the process button until the statistics panel is shown',
  library: 'large',
  goal: { below: 1500 },
  // The page's preview of the XML changes on opening is refused (there are none).
  refused: ['preview_attribute_export'],
  async prepare({ native, folder }) {
    const count = await loadGeneratedLibrary(native, folder, exportableProperties(folder));
    await native.call('generate_value_mappings');
    return `${count.toLocaleString('en')} properties`;
  },
  async open({ page, delva }) {
    const { hooksOf } = await import('../support/hooks.mjs');
    await hooksOf(delva).clickMenu('go_export');
    await page.getByTestId('process-button').and(page.locator(':enabled')).waitFor();
  },
  async run({ page, measure }) {
    await measure(() => page.getByTestId('process-button').click());
    await page.getByTestId('stats-panel').waitFor();
  },
};

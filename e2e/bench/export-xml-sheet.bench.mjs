// The XML export sheet of the large library: the button pressed until the sheet shows its plan.
// The new file has no revision, so the preview of the changes fails and the sheet shows every
// attribute, some 20,000 items through the sheet's long list. The page measures it itself
// ("delva:export-xml-sheet", pages/export/ExportPage.svelte).

import { join } from 'node:path';

export default {
  row: 'export-xml-sheet',
  what: 'the XML export button until the sheet shows the plan of every attribute',
  library: 'large',
  goal: { below: 500 },
  // The preview of the changes is refused (there are none), as the page expects.
  refused: ['preview_attribute_export'],
  async prepare({ native, folder }) {
    await native.call('load_attributes', { path: join(folder, 'new', 'attributes.xml'), isOriginal: false });
    const plan = await native.call('preview_attribute_export', { scope: 'all' });
    return `${plan.items.length.toLocaleString('en')} plan items`;
  },
  async open({ page, delva }) {
    const { hooksOf } = await import('../support/hooks.mjs');
    await hooksOf(delva).clickMenu('go_export');
    await page.getByTestId('xml-open-button').and(page.locator(':enabled')).waitFor();
  },
  async run({ page, measure }) {
    await measure(() => page.getByTestId('xml-open-button').click());
    await page.getByTestId('xml-sheet').waitFor();
    await page.getByRole('button', { name: 'Cancelar' }).click();
    await page.getByTestId('xml-sheet').waitFor({ state: 'detached' });
  },
};

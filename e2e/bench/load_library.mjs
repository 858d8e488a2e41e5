// What every Load-step row starts from: the large library's original attributes and properties
// loaded, and the Load step open with its rows drawn.

import { join } from 'node:path';

/** The rows' `prepare`: the original attributes and the properties; answers the row's data. */
export async function loadOriginals({ native, folder }) {
  await native.call('load_attributes', {
    path: join(folder, 'original', 'attributes.xml'),
    isOriginal: true,
  });
  const count = await native.call('load_properties', { path: join(folder, 'properties.json') });
  const rows = (await native.call('get_attributes_count'))[0];
  return `${rows.toLocaleString('en')} original rows, ${count.toLocaleString('en')} properties`;
}

export const ORIGINAL_LIST = '[data-drop-panel="original"] [data-testid="long-list"]';

/** The rows' `open`: the Load step, with the original side's first rows drawn. */
export async function openLoadPage({ page }) {
  await page.getByTestId('step-load').click();
  await page.locator('[data-drop-panel="original"] [data-testid="attribute-row"]').first().waitFor();
}

export const ON_LOAD_PAGE = { library: 'large', prepare: loadOriginals, open: openLoadPage };

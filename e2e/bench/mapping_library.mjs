// What every mapping-page row starts from: the library's three files loaded and its value
// mappings generated (about 103,000 at the large size), and the page opened at its step.

import { loadGeneratedLibrary } from '../support/commands.mjs';

/** The rows' `prepare`: loads the library and generates its mappings; answers the row's data. */
export async function loadWithMappings({ native, folder }) {
  await loadGeneratedLibrary(native, folder);
  const mappings = await native.call('generate_value_mappings');
  return `${mappings.length.toLocaleString('en')} value mappings`;
}

export const LIST = '[data-testid="mapping-page"] [data-testid="long-list"]';

/** The rows' `open`: the mapping step, with its first rows drawn. */
export async function openMappingPage({ page }) {
  await page.getByTestId('step-value-mapping').click();
  await page.getByTestId('mapping-row').first().waitFor();
}

/** What the mapping rows share: the large library with its mappings, the page open. */
export const ON_MAPPING_PAGE = { library: 'large', prepare: loadWithMappings, open: openMappingPage };

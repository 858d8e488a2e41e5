// Typing into the mapping page's search field: each keystroke until its rows are drawn
// ("delva:mapping-search", from the key's input event), a word typed at a brisk pace.

import { loadWithMappings, openMappingPage } from './mapping_library.mjs';

const WORD = 'beton 1';

export default {
  row: 'mapping-search',
  what: `each keystroke of "${WORD}" in the search field until its rows are drawn`,
  library: 'large',
  figure: 'p95',
  goal: { below: 100 },
  prepare: loadWithMappings,
  open: openMappingPage,
  async run({ page, measure }) {
    const field = page.getByTestId('mapping-search');
    await field.fill('');
    await page.getByTestId('mapping-row').first().waitFor();
    await field.focus();
    for (const key of WORD) {
      await measure(() => page.keyboard.type(key));
      await page.waitForTimeout(60);
    }
  },
};

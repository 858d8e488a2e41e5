// Typing into the mapping page's search field: each keystroke until its rows are drawn
// ("delva:mapping-search", from the key's input event), a word typed at a brisk pace.

import { ON_MAPPING_PAGE } from './mapping_library.mjs';

const WORD = 'beton 1';

export default {
  ...ON_MAPPING_PAGE,
  row: 'mapping-search',
  what: `each keystroke of "${WORD}" in the search field until its rows are drawn`,
  figure: 'p95',
  goal: { below: 100 },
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

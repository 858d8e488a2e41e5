// Typing into the mapping page's search field: each keystroke until its rows are drawn
// ("delva:mapping-search", from the key's input event), a word typed at a brisk pace and then
// erased key by key, so that each run gives enough keystrokes for a 95th percentile.

import { ON_MAPPING_PAGE } from './mapping_library.mjs';

const WORD = 'sichtbeton 12';

export default {
  ...ON_MAPPING_PAGE,
  row: 'mapping-search',
  what: `each keystroke of "${WORD}" typed and erased in the search field until its rows are drawn`,
  figure: 'p95',
  goal: { below: 100 },
  async run({ page, measure }) {
    const field = page.getByTestId('mapping-search');
    await field.fill('');
    await page.getByTestId('mapping-row').first().waitFor();
    await field.focus();
    const keys = [...WORD, ...[...WORD].map(() => 'Backspace')];
    for (const key of keys) {
      await measure(() => page.keyboard.press(key));
      await page.waitForTimeout(60);
    }
  },
};

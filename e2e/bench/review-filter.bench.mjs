// Typing into the Layers tab's filter: each keystroke until the rows it keeps are drawn
// ("delva:review-filter", from the key's input event).

import { ON_REVIEW_PAGE, openLayers } from './review_library.mjs';

const WORD = '12 a';

export default {
  ...ON_REVIEW_PAGE,
  open: openLayers,
  row: 'review-filter',
  what: `each keystroke of "${WORD}" in the Layers filter until its rows are drawn`,
  figure: 'p95',
  goal: { below: 100 },
  async run({ page, measure }) {
    const field = page.getByTestId('review-filter');
    await field.fill('');
    // The measure of the emptying lands after the next frame: let it, before counting.
    await page.waitForTimeout(150);
    await field.focus();
    for (const key of WORD) {
      await measure(() => page.keyboard.type(key));
      await page.waitForTimeout(60);
    }
  },
};

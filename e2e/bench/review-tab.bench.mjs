// The Layers family chosen on the review page until its rows are drawn ("delva:review-tab"),
// with the large library's 6,000 layers; each run comes from the pens tab.

import { ON_REVIEW_PAGE } from './review_library.mjs';

export default {
  ...ON_REVIEW_PAGE,
  row: 'review-tab',
  what: 'the Layers family chosen until its rows are drawn',
  goal: { below: 300 },
  async run({ page, measure }) {
    await page.locator('[data-family="pens"]').click();
    await page.getByTestId('pens-tab').waitFor();
    await measure(() => page.locator('[data-family="Layers"]').click());
    await page.getByTestId('attribute-row').first().waitFor();
  },
};

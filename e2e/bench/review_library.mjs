// What every review-page row starts from: the large library's three files loaded with its value
// mappings generated (so that a renumbering has mappings to carry), and the review step open.

import { loadWithMappings } from './mapping_library.mjs';

export const LIST = '[data-testid="attribute-table"] [data-testid="long-list"]';

/** The rows' `open`: the review step, its families listed. */
export async function openReviewPage({ page }) {
  await page.getByTestId('step-attribute-review').click();
  await page.getByTestId('families').waitFor();
}

/** The review step with the Layers tab shown. */
export async function openLayers(context) {
  await openReviewPage(context);
  await context.page.locator('[data-family="Layers"]').click();
  await context.page.getByTestId('attribute-row').first().waitFor();
}

export const ON_REVIEW_PAGE = { library: 'large', prepare: loadWithMappings, open: openReviewPage };

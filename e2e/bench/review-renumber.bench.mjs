// A layer given a new index in the Layers tab, with propagation on: from Enter until the row
// shows the new index, the commit and the carried mappings included ("delva:review-renumber");
// the refreshes of the new list and the mappings that follow are not waited for. Each run gives
// the second row (the first is layer 1) the index of the third, so the two exchange indices and
// both stay in view.

import { ON_REVIEW_PAGE, openLayers } from './review_library.mjs';

export default {
  ...ON_REVIEW_PAGE,
  open: openLayers,
  row: 'review-renumber',
  what: 'a layer renumbered from Enter until its row shows the new index (propagation on)',
  goal: { below: 300 },
  async run({ page, measure }) {
    const rows = page.getByTestId('attribute-row');
    const next = await rows.nth(2).getAttribute('data-index');
    const field = rows.nth(1).getByRole('spinbutton');
    await field.fill(next);
    await measure(() => field.press('Enter'));
  },
};

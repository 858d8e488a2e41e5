// The Layers tab's list scrolled by a script at the runner's speed through its 6,000 rows: the
// share of frame gaps within 1.5 display intervals.

import { LIST, ON_REVIEW_PAGE, openLayers } from './review_library.mjs';

export default {
  ...ON_REVIEW_PAGE,
  open: openLayers,
  row: 'review-scroll',
  what: 'the Layers list scrolled at 3,000 px/s for 3 s',
  figure: 'frames',
  goal: { atLeast: 0.95 },
  async run({ scroll }) {
    await scroll(LIST);
  },
};

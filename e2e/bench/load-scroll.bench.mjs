// The original panel's rows scrolled by a script at the runner's speed: the share of frame
// gaps within 1.5 display intervals.

import { ON_LOAD_PAGE, ORIGINAL_LIST } from './load_library.mjs';

export default {
  ...ON_LOAD_PAGE,
  row: 'load-scroll',
  what: 'the original attributes panel scrolled at 3,000 px/s for 3 s',
  figure: 'frames',
  goal: { atLeast: 0.95 },
  async run({ scroll }) {
    await scroll(ORIGINAL_LIST);
  },
};

// The mapping list scrolled by a script at the runner's speed through some 100,000 rows: the
// share of frame gaps within 1.5 display intervals.

import { LIST, ON_MAPPING_PAGE } from './mapping_library.mjs';

export default {
  ...ON_MAPPING_PAGE,
  row: 'mapping-scroll',
  what: 'the list of all mappings scrolled at 3,000 px/s for 3 s',
  figure: 'frames',
  goal: { atLeast: 0.95 },
  async run({ scroll }) {
    await scroll(LIST);
  },
};

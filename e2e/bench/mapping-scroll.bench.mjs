// The mapping list scrolled by a script at the runner's speed through some 100,000 rows: the
// share of frame gaps within 1.5 display intervals.

import { LIST, loadWithMappings, openMappingPage } from './mapping_library.mjs';

export default {
  row: 'mapping-scroll',
  what: 'the list of all mappings scrolled at 3,000 px/s for 3 s',
  library: 'large',
  figure: 'frames',
  goal: { atLeast: 0.95 },
  prepare: loadWithMappings,
  open: openMappingPage,
  async run({ scroll }) {
    await scroll(LIST);
  },
};

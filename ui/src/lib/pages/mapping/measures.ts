// The mapping page's own timings, read by its page benchmarks (e2e/bench/mapping-*.bench.mjs).

import { currentTab } from '$lib/stores/app';

export const MEASURES = {
  open: 'delva:mapping-open',
  search: 'delva:mapping-search',
  type: 'delva:mapping-type',
  edit: 'delva:mapping-edit',
} as const;

// The moment the step was chosen, caught as the tab changes (before the previous page goes and
// this one is built), so that the opening's measure covers all the user waits for.
let openedAt: number | null = null;
currentTab.subscribe((tab) => {
  openedAt = tab === 'value-mapping' ? performance.now() : null;
});

/** When the page was opened, once: a rebuild after an undo is no opening. */
export function takeOpenedAt(): number | null {
  const at = openedAt;
  openedAt = null;
  return at;
}

// The review page's own timings, read by its page benchmarks (e2e/bench/review-*.bench.mjs).

export const MEASURES = {
  /** A family chosen in the list until its rows are drawn. */
  tab: 'delva:review-tab',
  /** A keystroke in a family's filter until the rows it keeps are drawn. */
  filter: 'delva:review-filter',
  /** A new index entered until the row shows it, the commit included. */
  renumber: 'delva:review-renumber',
} as const;

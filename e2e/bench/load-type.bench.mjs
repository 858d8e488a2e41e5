// The Load step's type filter over some 20,000 original rows: one type chosen, then all types
// again, each until its rows are drawn ("delva:load-type").

import { ON_LOAD_PAGE } from './load_library.mjs';

export default {
  ...ON_LOAD_PAGE,
  row: 'load-type',
  what: 'the type filter set to one type and back to all, each until its rows are drawn',
  goal: { below: 100 },
  async run({ page, measure }) {
    const filter = page
      .getByTestId('load-page')
      .getByRole('combobox', { name: /Filtrar por tipo|Filter by type/ });
    await measure(() => filter.selectOption('Fills'));
    await measure(() => filter.selectOption(''));
  },
};

// The mapping page's type filter: a type chosen, then all types again, each until its rows
// are drawn ("delva:mapping-type").

import { ON_MAPPING_PAGE } from './mapping_library.mjs';

export default {
  ...ON_MAPPING_PAGE,
  row: 'mapping-type',
  what: 'the type filter set to one type and back to all, each until its rows are drawn',
  goal: { below: 100 },
  async run({ page, measure }) {
    const filter = page.getByTestId('mapping-type-filter').locator('select');
    await measure(() => filter.selectOption('FillPattern'));
    await measure(() => filter.selectOption(''));
  },
};

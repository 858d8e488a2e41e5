// An edit through a row's choice: from the choice of a new fill until the row shows it, the
// undo point and the native update included ("delva:mapping-edit"). Runs alternate between two
// fills so that each is a change.

import { ON_MAPPING_PAGE, openMappingPage } from './mapping_library.mjs';

export default {
  ...ON_MAPPING_PAGE,
  row: 'mapping-edit',
  what: 'a new fill chosen in a row until the row shows it (undo point and update included)',
  goal: { below: 150 },
  async open(context) {
    await openMappingPage(context);
    await context.page.getByTestId('mapping-type-filter').locator('select').selectOption('FillPattern');
  },
  async run({ page, measure, index }) {
    const choice = page.getByTestId('mapping-row').first().locator('select');
    // Reaching for the choice fills it with every fill of the library, as a click would.
    await choice.focus();
    const values = await choice.evaluate((select) => [...select.options].map((option) => option.value));
    const target = values[2 + (index % 2)];
    await measure(() => choice.selectOption(target));
    await page.getByTestId('mapping-search').focus();
  },
};

// The mapping page opened from the sidebar until its first rows are on screen, with some
// 100,000 mappings: the page measures from the change of step ("delva:mapping-open").

import { ON_MAPPING_PAGE } from './mapping_library.mjs';

export default {
  ...ON_MAPPING_PAGE,
  row: 'mapping-open',
  what: 'the mapping step chosen in the sidebar until its first rows are drawn',
  goal: { below: 500 },
  async run({ page, measure }) {
    await page.getByTestId('step-welcome').click();
    await page.getByTestId('mapping-page').waitFor({ state: 'detached' });
    await measure(() => page.getByTestId('step-value-mapping').click());
  },
};

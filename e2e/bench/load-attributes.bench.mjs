// An attribute file loaded into the new side through the page's own button and open dialog,
// from the end of the native answer to the side's rows and its report on screen
// ("delva:load-attributes"). The runs load the library's new and original files in turn, so
// that each load changes rows and shows its report.

import { join } from 'node:path';
import { hooksOf } from '../support/hooks.mjs';
import { ON_LOAD_PAGE } from './load_library.mjs';
import { library } from './runner.mjs';

export default {
  ...ON_LOAD_PAGE,
  row: 'load-attributes',
  what: 'a new attribute file loaded by its button: from the answer to its rows and report shown',
  goal: { below: 300 },
  async run({ page, delva, measure, index }) {
    const file = join(library(ON_LOAD_PAGE.library), index % 2 === 0 ? 'new' : 'original', 'attributes.xml');
    await hooksOf(delva).answerDialogs([file]);
    const button = page
      .locator('[data-drop-panel="new"]')
      .getByRole('button', { name: /atributos novos \(XML\)/i });
    await measure(() => button.click());
    await page.getByTestId('load-busy').waitFor({ state: 'detached' });
  },
};

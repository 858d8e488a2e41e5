// Selecting or deselecting one favourite of the 2,000 until the counts are drawn
// ("delva:favorites-toggle"): the conflict and count rules over the whole folder and the rows
// in view, with all of the object groups selected first so that the conflicts have work.

import { chooseScaledFolder, loadForFavorites, openFavoritesPage } from './favorites_folder.mjs';

const TOGGLES = 10;

export default {
  row: 'favorites-toggle',
  what: 'one favourite of 2,000 selected or deselected until the counts are shown',
  library: 'large',
  figure: 'p95',
  goal: { below: 50 },
  prepare: loadForFavorites,
  async open(context) {
    await openFavoritesPage(context);
    await chooseScaledFolder(context);
    await context.page.getByTestId('toasts').getByText('2000 favoritos encontrados', { exact: true }).waitFor();
    await context.page.getByTestId('favorites-select-all').click();
  },
  async run({ page, measure }) {
    const boxes = page.getByTestId('favorite-checkbox').getByRole('checkbox');
    for (let n = 0; n < TOGGLES; n += 1) await measure(() => boxes.nth(n % 4).click());
  },
};

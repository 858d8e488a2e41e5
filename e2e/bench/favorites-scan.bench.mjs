// Choosing the scaled favourites folder until every preview is shown and the found toast is up
// ("delva:favorites-scan"): the scan, 2,000 previews answered through the web backend, stored
// as they arrive and drawn at most once per frame.

import { chooseScaledFolder, loadForFavorites, openFavoritesPage } from './favorites_folder.mjs';

export default {
  row: 'favorites-scan',
  what: 'the scaled folder chosen until all 2,000 previews are shown with the found toast',
  library: 'large',
  goal: { below: 3000 },
  prepare: loadForFavorites,
  open: openFavoritesPage,
  async run(context) {
    await context.measure(() => chooseScaledFolder(context));
  },
};

// What the favourites-page rows start from: the large library's three files loaded, and the
// scaled favourites folder beside it (2,000 favourites of 50 parameters each), written by the
// generator on first use.

import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { basename, dirname } from 'node:path';
import { generatorBinary, loadGeneratedLibrary } from '../support/commands.mjs';
import { hooksOf } from '../support/hooks.mjs';

/** The scaled folder of the large generated library, made when it is missing. */
export function scaledFavorites(folder) {
  const favorites = `${folder}.favorites-2000x50`;
  if (!existsSync(favorites)) {
    const args = [`--data=${dirname(folder)}`, '--size=large', '--scaled-favorites'];
    const out = execFileSync(generatorBinary(), args, { encoding: 'utf8' });
    const line = out.split('\n').find((l) => l.startsWith('scaled_favorites\t'));
    if (!line || basename(line.split('\t')[1]) !== basename(favorites))
      throw new Error(`the generator wrote no scaled favourites folder: ${out.slice(0, 200)}`);
  }
  return favorites;
}

let folderOfRow = null;

/** The rows' `prepare`: the library loaded and its scaled folder at hand; answers the row's data. */
export async function loadForFavorites({ native, folder }) {
  folderOfRow = scaledFavorites(folder);
  const count = await loadGeneratedLibrary(native, folder);
  return `${count.toLocaleString('en')} properties, 2,000 favourites of 50 parameters`;
}

/** The favourites step, shown. */
export async function openFavoritesPage({ page }) {
  await page.getByTestId('step-import-favorites').click();
  await page.getByTestId('favorites-page').waitFor();
}

/** Chooses the scaled folder through the dialog hook. */
export async function chooseScaledFolder({ page, delva }) {
  await hooksOf(delva).answerDialogs([folderOfRow]);
  await page.getByTestId('favorites-select-folder').click();
}

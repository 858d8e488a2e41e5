// What the page rows take from a generated library beyond its own files.

import { existsSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';

/**
 * The library's properties with the values Archicad would refuse retyped, so that the export
 * runs: `<library>.exportable.json` beside the folder, which the native benchmark of the
 * processed export writes (build/bench/delva_bench --benchmark_filter=save_processed_properties).
 */
export function exportableProperties(folder) {
  const path = join(dirname(folder), `${basename(folder)}.exportable.json`);
  if (!existsSync(path)) {
    throw new Error(`${path} is missing: run build/bench/delva_bench --benchmark_filter=save_processed_properties/large once`);
  }
  return path;
}

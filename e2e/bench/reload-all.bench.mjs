// How long the main window's reloadAll takes with a large properties file loaded, through the
// web backend in Chromium: the answers of all its getters, parsed and put into the stores.
// A benchmark, never part of the test run: `npm run bench` in e2e/.
//
// The library comes from the benchmark generator built beside the program (or DELVA_BENCH_GEN);
// the program is DELVA_BIN or build/delva, built with the front end.

import { execFileSync } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium, newContext } from '../support/browser.mjs';
import { commandsOf, generatorBinary } from '../support/commands.mjs';
import { startDelva } from '../support/delva.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '../..');
const GOAL_MS = 1000;
const MIN_PROPERTIES = 500_000;
const RUNS = Number(process.env.DELVA_BENCH_RUNS ?? 5);
const MEASURE = 'delva:reloadAll';

/** The large library's folder, generated into bench/data on first use. */
function largeLibrary() {
  const data = process.env.DELVA_BENCH_DATA ?? join(repo, 'bench/data');
  const out = execFileSync(generatorBinary(), [`--data=${data}`, '--size=large'], { encoding: 'utf8' });
  const [label, folder] = out.split('\n')[0].split('\t');
  if (label !== 'folder' || !folder) throw new Error(`unexpected generator output: ${out.slice(0, 200)}`);
  return folder;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

async function main() {
  const delva = await startDelva([], { timeoutMs: 60_000 });
  let browser;
  try {
    const native = commandsOf(() => delva);
    const folder = largeLibrary();
    await native.call('load_properties', { path: join(folder, 'properties.json') });
    const [count] = await native.call('get_properties_count');
    if (count < MIN_PROPERTIES) throw new Error(`the library has ${count} properties, fewer than ${MIN_PROPERTIES}`);

    browser = await launchChromium();
    const context = await newContext(browser);
    const page = await context.newPage();
    page.setDefaultTimeout(120_000);
    const times = [];
    // The first load warms the browser and the native side's caches; the runs after it count.
    for (let run = 0; run <= RUNS; run++) {
      if (run === 0) await page.goto(delva.url);
      else await page.reload();
      const ms = await page.waitForFunction(
        (name) => performance.getEntriesByName(name).at(-1)?.duration,
        MEASURE,
        { polling: 50 },
      );
      if (run > 0) times.push(await ms.jsonValue());
    }
    const figure = median(times);
    console.log(
      `reloadAll with ${count} properties: median ${figure.toFixed(0)} ms over ${RUNS} runs ` +
        `(${Math.min(...times).toFixed(0)}–${Math.max(...times).toFixed(0)} ms); goal < ${GOAL_MS} ms: ` +
        (figure < GOAL_MS ? 'met' : 'MISSED'),
    );
    if (figure >= GOAL_MS) process.exitCode = 1;
  } finally {
    await browser?.close();
    await delva.stop();
  }
}

await main();

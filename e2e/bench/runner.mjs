// The page benchmarks' runner: each row is one file `NAME.bench.mjs` in this folder whose
// default export describes it (see bench/README.md, "The page rows"). A row runs as a user
// meets the page: the real program (build/delva, or DELVA_BIN) with a generated library of the
// size it names, its page in Debian's Chromium, one warm-up run and then RUNS measured ones. The
// times are the page's own: each run's figure comes from the `performance.measure` entries
// named "delva:<row>" that the run made, never from a clock outside the page.

import { execFileSync } from 'node:child_process';
import { loadavg } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { newContext, watchPageErrors } from '../support/browser.mjs';
import { commandsOf, generatorBinary } from '../support/commands.mjs';
import { startDelva } from '../support/delva.mjs';
import { SCROLL_SPEED, SMOOTH_GAP, longestTaskBetween, observeLongTasks, scrollAndCountFrames } from './frames.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const REPO = resolve(here, '../..');
export const RUNS = Number(process.env.DELVA_BENCH_RUNS ?? 5);

/**
 * How a run's measures become its figure: `time` the longest of them (a run usually makes one),
 * `p95` their 95th percentile (a run of many keystrokes), `frames` the share of smooth frame gaps
 * of the run's scroll, `sum` their total (a run of the steps of one job, each also reported).
 */
export const FIGURES = ['time', 'p95', 'frames', 'sum'];

const libraries = new Map();

/** The generated library of a size ("small", "medium", "large"), made into bench/data on first use. */
export function library(size) {
  if (!libraries.has(size)) {
    const data = process.env.DELVA_BENCH_DATA ?? join(REPO, 'bench/data');
    const out = execFileSync(generatorBinary(), [`--data=${data}`, `--size=${size}`], { encoding: 'utf8' });
    const [label, folder] = out.split('\n')[0].split('\t');
    if (label !== 'folder' || !folder) throw new Error(`unexpected generator output: ${out.slice(0, 200)}`);
    libraries.set(size, resolve(folder));
  }
  return libraries.get(size);
}

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

/** Nearest-rank percentile: the smallest value with at least `p` of the values at or below it. */
export const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.max(0, Math.ceil(p * sorted.length) - 1)];
};

function checkRow(row, file) {
  const problems = [];
  if (typeof row?.row !== 'string' || !/^[A-Za-z][\w-]*$/.test(row.row)) problems.push('`row` (a name) is missing');
  if (typeof row?.what !== 'string') problems.push('`what` is missing');
  if (typeof row?.library !== 'string') problems.push('`library` (a size) is missing');
  if (typeof row?.run !== 'function') problems.push('`run` is missing');
  if (row?.figure !== undefined && !FIGURES.includes(row.figure)) problems.push(`\`figure\` is none of ${FIGURES}`);
  if (problems.length) throw new Error(`${file}: ${problems.join('; ')}`);
}

/**
 * Runs one row and answers its result. `browser` is shared by the rows; the program, the
 * library's data and the browser context are the row's own.
 */
export async function runRow(browser, row, { file = row.row } = {}) {
  checkRow(row, file);
  const name = `delva:${row.row}`;
  const figure = row.figure ?? 'time';
  const loadBefore = loadavg()[0];
  const delva = await startDelva([], { timeoutMs: 60_000 });
  const native = commandsOf(() => delva);
  let context;
  try {
    const folder = library(row.library);
    const data = (await row.prepare?.({ native, folder, delva })) ?? '';
    context = await newContext(browser, { viewport: row.viewport ?? { width: 1200, height: 800 } });
    const page = await context.newPage();
    page.setDefaultTimeout(120_000);
    const errors = [];
    watchPageErrors(page, errors, { refused: row.refused ?? [] });
    await page.addInitScript(observeLongTasks);
    await page.goto(delva.url);
    await page.getByTestId('host-status').waitFor();
    await row.open?.({ page, native, delva });

    const runs = [];
    const stepRuns = new Map(); // label → { goal, values: [], longest: [] }
    for (let index = 0; index <= RUNS; index += 1) {
      const durations = [];
      const windows = [];
      const shares = [];
      // The stretch of one measured action: its window for the long tasks and its new measures.
      const measure = async (action, { count = 1, navigation = false } = {}) => {
        const count0 = async () => page.evaluate((n) => performance.getEntriesByName(n).length, name);
        const before = navigation ? 0 : await count0();
        const start = navigation ? 0 : await page.evaluate(() => performance.now());
        await action();
        const entries = await page.waitForFunction(
          ([n, from, want]) => {
            const all = performance.getEntriesByName(n);
            return all.length >= from + want && all.slice(from, from + want).map((entry) => entry.duration);
          },
          [name, before, count],
          { polling: 20 },
        );
        durations.push(...(await entries.jsonValue()));
        windows.push([start, await page.evaluate(() => performance.now())]);
      };
      const scroll = async (selector, { seconds = 3 } = {}) => {
        const start = await page.evaluate(() => performance.now());
        const figures = await page.evaluate(scrollAndCountFrames, {
          selector,
          speed: SCROLL_SPEED,
          seconds,
          smoothGap: SMOOTH_GAP,
          name,
        });
        shares.push(figures);
        windows.push([start, await page.evaluate(() => performance.now())]);
      };
      // A frame figure of the row's own making: `inPage` runs in the page with `arg`, the
      // smooth gap and the measure's name, and answers what scrollAndCountFrames answers.
      const frames = async (inPage, arg = {}) => {
        const start = await page.evaluate(() => performance.now());
        shares.push(await page.evaluate(inPage, { ...arg, smoothGap: SMOOTH_GAP, name }));
        windows.push([start, await page.evaluate(() => performance.now())]);
      };
      // One step of a longer run, timed in the page from the action to `action`'s end (the moment
      // the result was seen on screen), with the longest task of its own stretch; `goal` holds
      // `below` for its time and `longestBelow` for that task.
      const steps = [];
      const step = async (label, action, { goal } = {}) => {
        const start = await page.evaluate(() => performance.now());
        const answer = await action();
        const end = await page.evaluate(([n, from, what]) => {
          const now = performance.now();
          performance.measure(n, { start: from, end: now, detail: { step: what } });
          return now;
        }, [name, start, label]);
        durations.push(end - start);
        windows.push([start, end]);
        steps.push({ label, goal, duration: end - start, window: [start, end] });
        return answer;
      };
      await row.run({ page, native, delva, measure, scroll, frames, step, index });
      if (figure === 'frames' ? shares.length === 0 : durations.length === 0)
        throw new Error(`${file}: run ${index} measured nothing (its run calls neither measure nor scroll)`);
      // A long task's entry reaches the observer after the task: let it arrive.
      await page.waitForTimeout(150);
      let longest = 0;
      for (const window of windows) longest = Math.max(longest, await page.evaluate(longestTaskBetween, window));
      const value =
        figure === 'frames'
          ? Math.min(...shares.map((s) => s.share))
          : figure === 'p95'
            ? percentile(durations, 0.95)
            : figure === 'sum'
              ? durations.reduce((a, b) => a + b, 0)
              : Math.max(...durations);
      // The warm-up run fills the browser's and the program's caches; it does not count.
      if (index > 0) {
        runs.push({ value, longest, samples: durations.length, frames: shares });
        for (const s of steps) {
          if (!stepRuns.has(s.label)) stepRuns.set(s.label, { goal: s.goal ?? null, values: [], longest: [] });
          const entry = stepRuns.get(s.label);
          entry.values.push(s.duration);
          entry.longest.push(await page.evaluate(longestTaskBetween, s.window));
        }
      }
    }
    if (errors.length) throw new Error(`the page reported errors: ${errors.join(' | ')}`);
    const values = runs.map((run) => run.value);
    const result = {
      row: row.row,
      what: row.what,
      library: row.library,
      data,
      figure,
      median: median(values),
      min: Math.min(...values),
      max: Math.max(...values),
      samples: runs[0].samples,
      longest: median(runs.map((run) => run.longest)),
      longestMax: Math.max(...runs.map((run) => run.longest)),
      interval: figure === 'frames' ? median(runs.flatMap((run) => run.frames.map((s) => s.interval))) : null,
      goal: row.goal ?? null,
      load: [loadBefore, loadavg()[0]],
      steps: [...stepRuns].map(([label, { goal, values, longest }]) => {
        const s = {
          label,
          goal,
          median: median(values),
          min: Math.min(...values),
          max: Math.max(...values),
          longest: median(longest),
          longestMax: Math.max(...longest),
        };
        s.met = judge(s);
        return s;
      }),
    };
    const met = [judge(result), ...result.steps.map((s) => s.met)].filter((m) => m !== null);
    result.met = met.length ? met.every(Boolean) : null;
    return result;
  } finally {
    await context?.close();
    await delva.stop();
  }
}

/**
 * Whether the median meets its goal (`below`, `atLeast`) and the highest of the runs' longest
 * tasks stays under `longestBelow`: null without a goal.
 */
export function judge({ goal, median: value, longestMax }) {
  if (!goal) return null;
  const checks = [];
  if (goal.below !== undefined) checks.push(value < goal.below);
  if (goal.atLeast !== undefined) checks.push(value >= goal.atLeast);
  if (goal.longestBelow !== undefined) checks.push(longestMax < goal.longestBelow);
  if (!checks.length) throw new Error(`a goal names neither below, atLeast nor longestBelow: ${JSON.stringify(goal)}`);
  return checks.every(Boolean);
}

// Runs the page benchmarks: `npm run bench` in e2e/ runs every row (every `*.bench.mjs` file
// of this folder) and writes their table into bench/README.md; `npm run bench -- ROW…` runs the
// named rows only and prints their table without writing it. Exits 1 when a row fails or misses
// its goal.

import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { cpus } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchChromium } from '../support/browser.mjs';
import { SCROLL_SPEED, SMOOTH_GAP } from './frames.mjs';
import { REPO, RUNS, runRow } from './runner.mjs';

const BEGIN = '<!-- e2e-bench:begin -->';
const END = '<!-- e2e-bench:end -->';
const README = join(REPO, 'bench/README.md');
const here = join(REPO, 'e2e/bench');

async function rows() {
  const files = readdirSync(here)
    .filter((file) => file.endsWith('.bench.mjs'))
    .sort();
  const found = [];
  for (const file of files) {
    const row = (await import(pathToFileURL(join(here, file)).href)).default;
    found.push({ file, row });
  }
  const names = found.map(({ row }) => row?.row);
  const twice = names.filter((name, i) => names.indexOf(name) !== i);
  if (twice.length) throw new Error(`two files declare the row ${twice[0]}`);
  return found;
}

const ms = (value) => (value >= 100 ? `${value.toFixed(0)} ms` : `${value.toFixed(1)} ms`);

function figureText(result, value) {
  return result.figure === 'frames' ? `${(value * 100).toFixed(1)} %` : ms(value);
}

function goalText(result) {
  const { goal } = result;
  if (!goal) return '—';
  const wanted = [];
  if (goal.below !== undefined) wanted.push(`< ${figureText(result, goal.below)}`);
  if (goal.atLeast !== undefined) wanted.push(`≥ ${figureText(result, goal.atLeast)}`);
  if (goal.longestBelow !== undefined) wanted.push(`longest task < ${ms(goal.longestBelow)}`);
  return `${wanted.join(', ')}: ${result.met ? 'met' : '**missed**'}`;
}

const longestText = (result) =>
  result.longestMax === 0
    ? 'none ≥ 50 ms'
    : `${result.longest === 0 ? '< 50 ms' : ms(result.longest)} (highest ${ms(result.longestMax)})`;

function line(result) {
  if (result.error) return `| \`${result.row}\` | ${result.library} | ${result.what} | failed: ${result.error} | | | | |`;
  const kind =
    result.figure === 'p95'
      ? ` (95th percentile of ${result.samples})`
      : result.figure === 'frames'
        ? ` of gaps ≤ ${SMOOTH_GAP} intervals (${ms(result.interval)})`
        : result.figure === 'sum'
          ? ` (the ${result.steps.length} steps together)`
          : '';
  const data = result.data ? `${result.library}: ${result.data}` : result.library;
  const load = `${result.load[0].toFixed(1)}–${result.load[1].toFixed(1)}`;
  // A row of steps has one line more for each step, under the row's own.
  const steps = (result.steps ?? []).map(
    (s) =>
      `| ↳ \`${result.row}\` | | ${s.label} | ${ms(s.median)} | ${ms(s.min)}–${ms(s.max)} | ${goalText({ ...s, figure: 'time' })} | ` +
      `${longestText(s)} | |`,
  );
  return [
    `| \`${result.row}\` | ${data} | ${result.what} | ${figureText(result, result.median)}${kind} | ` +
      `${figureText(result, result.min)}–${figureText(result, result.max)} | ${goalText(result)} | ${longestText(result)} | ` +
      `${load} |`,
    ...steps,
  ].join('\n');
}

function table(results, chromium) {
  let commit = 'unknown';
  try {
    commit = execFileSync('git', ['-C', REPO, 'rev-parse', '--short', 'HEAD'], { encoding: 'utf8' }).trim();
  } catch {
    // Outside a checkout the commit stays unnamed.
  }
  const when = new Date().toISOString().replace('T', ' ').slice(0, 16);
  return [
    `Measured ${when} UTC by \`npm run bench\` in e2e/ on ${cpus().length} cores, Chromium ${chromium}, commit ` +
      `${commit}: each row's figure is the median of ${RUNS} runs after one warm-up run; the longest task is ` +
      `the median of the runs' longest main-thread tasks (Chromium reports tasks of 50 ms and more); lists are ` +
      `scrolled at ${SCROLL_SPEED} px/s; the load average is the 1-minute one before and after the row.`,
    '',
    '| row | library | what is measured | figure | range | goal | longest task | load average |',
    '|---|---|---|---|---|---|---|---|',
    ...results.map(line),
  ].join('\n');
}

async function main() {
  const wanted = process.argv.slice(2);
  const all = await rows();
  const unknown = wanted.filter((name) => !all.some(({ row }) => row.row === name));
  if (unknown.length) {
    throw new Error(`no such row: ${unknown.join(', ')} (rows: ${all.map(({ row }) => row.row).join(', ')})`);
  }
  const chosen = wanted.length ? all.filter(({ row }) => wanted.includes(row.row)) : all;
  const browser = await launchChromium();
  const chromium = browser.version();
  const results = [];
  try {
    for (const { file, row } of chosen) {
      process.stderr.write(`${row.row} (${file})…\n`);
      try {
        results.push(await runRow(browser, row, { file }));
      } catch (error) {
        results.push({ row: row.row, what: row.what, library: row.library, error: String(error.message ?? error) });
      }
      console.log(line(results.at(-1)));
    }
  } finally {
    await browser.close();
  }
  const text = table(results, chromium);
  if (wanted.length) {
    console.log(`\n${text}`);
  } else {
    const readme = readFileSync(README, 'utf8');
    const begin = readme.indexOf(BEGIN);
    const end = readme.indexOf(END);
    if (begin < 0 || end < begin) throw new Error(`bench/README.md lacks ${BEGIN} … ${END}`);
    writeFileSync(README, `${readme.slice(0, begin + BEGIN.length)}\n${text}\n${readme.slice(end)}`);
    console.log(`\n${text}\n\nwritten into bench/README.md`);
  }
  if (results.some((result) => result.error || result.met === false)) process.exitCode = 1;
}

await main();

// The two frame figures every page row reports, measured inside the page: the longest
// main-thread task of a measured stretch, and how smoothly a list follows a scripted scroll.
// Both functions run in the page (page.addInitScript, page.evaluate), so they may use nothing
// from this module's scope.

/** The speed at which a row's list is scrolled, in CSS pixels a second. */
export const SCROLL_SPEED = 3000;
/** A frame gap counts as smooth while it is no longer than this many display intervals. */
export const SMOOTH_GAP = 1.5;

/**
 * Init script: keeps every long task of the document from its start, so that a stretch can ask
 * afterwards for the longest one inside it. Chromium reports tasks of 50 ms and more only; a
 * stretch without one had no task that long.
 */
export function observeLongTasks() {
  const tasks = [];
  Object.defineProperty(globalThis, '__delvaLongTasks', { value: tasks });
  try {
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) tasks.push({ start: entry.startTime, duration: entry.duration });
    }).observe({ type: 'longtask', buffered: true });
  } catch {
    // A browser without long tasks: the row reports none.
  }
}

/** In the page: the longest long task that began between `from` and `to` (page milliseconds), or 0. */
export function longestTaskBetween([from, to]) {
  let longest = 0;
  for (const task of globalThis.__delvaLongTasks ?? []) {
    if (task.start >= from && task.start <= to && task.duration > longest) longest = task.duration;
  }
  return longest;
}

/**
 * In the page: scrolls the element of `selector` down at `speed` pixels a second for `seconds`
 * (back to the top when it reaches the end), one step per animation frame, as a finger or a
 * held key would. The display interval is the median frame gap of an idle half second before;
 * the answer is the share of frame gaps during the scroll no longer than `smoothGap` intervals,
 * with the counts, and the stretch is recorded as the measure `name` whose detail holds them.
 */
export async function scrollAndCountFrames({ selector, speed, seconds, smoothGap, name }) {
  const list = document.querySelector(selector);
  if (!list) throw new Error(`nothing to scroll: ${selector}`);
  const frame = () => new Promise((done) => requestAnimationFrame(done));
  const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

  const idle = [];
  let last = await frame();
  for (let i = 0; i < 30; i += 1) {
    const now = await frame();
    idle.push(now - last);
    last = now;
  }
  const interval = median(idle);

  const start = await frame();
  const gaps = [];
  let previous = start;
  let position = list.scrollTop;
  for (;;) {
    const now = await frame();
    const gap = now - previous;
    gaps.push(gap);
    previous = now;
    if (now - start >= seconds * 1000) break;
    position += (speed * gap) / 1000;
    if (position >= list.scrollHeight - list.clientHeight) position = 0;
    list.scrollTop = position;
  }
  const smooth = gaps.filter((gap) => gap <= smoothGap * interval).length;
  const figures = { share: smooth / gaps.length, frames: gaps.length, smooth, interval, longestGap: Math.max(...gaps) };
  performance.measure(name, { start, end: previous, detail: figures });
  return figures;
}

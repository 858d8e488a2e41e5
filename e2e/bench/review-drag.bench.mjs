// A pen dragged across the whole pen grid for three seconds, the drop preview following the
// pointer: the share of frame gaps within 1.5 display intervals. The drag is let go with a
// cancel, so no run changes the arrangement.

import { ON_REVIEW_PAGE } from './review_library.mjs';

/** In the page: presses pen 1's cell, moves the pointer over the grid once a frame, cancels. */
async function dragAcrossGrid({ seconds, smoothGap, name }) {
  const grid = document.querySelector('[data-testid="pen-grid"]');
  if (!grid) throw new Error('no pen grid');
  const frame = () => new Promise((done) => requestAnimationFrame(done));
  const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
  const box = grid.getBoundingClientRect();
  const pointer = (type, x, y, target = document.elementFromPoint(x, y) ?? window) =>
    target.dispatchEvent(
      new PointerEvent(type, {
        bubbles: true,
        button: 0,
        buttons: 1,
        clientX: x,
        clientY: y,
        pointerId: 1,
        isPrimary: true,
      }),
    );

  const idle = [];
  let last = await frame();
  for (let i = 0; i < 30; i += 1) {
    const now = await frame();
    idle.push(now - last);
    last = now;
  }
  const interval = median(idle);

  const first = grid.querySelector('[data-position="1"]').getBoundingClientRect();
  pointer('pointerdown', first.x + 4, first.y + 4);
  const start = await frame();
  const gaps = [];
  let previous = start;
  for (;;) {
    const now = await frame();
    gaps.push(now - previous);
    previous = now;
    const t = (now - start) / 1000;
    if (t >= seconds) break;
    // Sweeps back and forth across the columns while walking down and up the rows.
    const x = box.left + 30 + ((Math.sin(t * 2.1) + 1) / 2) * (box.width - 40);
    const y = box.top + 20 + ((Math.sin(t * 0.7) + 1) / 2) * (box.height - 30);
    pointer('pointermove', x, y);
  }
  // A sweep the grid never took for a drag would measure nothing of the preview.
  const dragged = grid.hasAttribute('data-dragging');
  pointer('pointercancel', 0, 0, window);
  if (!dragged) throw new Error('the grid did not take the sweep for a drag');
  const smooth = gaps.filter((gap) => gap <= smoothGap * interval).length;
  const figures = {
    share: smooth / gaps.length,
    frames: gaps.length,
    smooth,
    interval,
    longestGap: Math.max(...gaps),
  };
  performance.measure(name, { start, end: previous, detail: figures });
  return figures;
}

export default {
  ...ON_REVIEW_PAGE,
  row: 'review-drag',
  what: 'a pen dragged across the pen grid for 3 s, the drop preview following',
  figure: 'frames',
  goal: { atLeast: 0.95 },
  async run({ page, frames }) {
    await page.getByTestId('pen-grid').waitFor();
    await frames(dragAcrossGrid, { seconds: 3 });
  },
};

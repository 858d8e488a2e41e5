// Pointer gestures as a hand makes them, for the pages driven by Playwright.

/** Drags from the centre of one element to another's in small steps, as a hand would. */
export async function drag(page, from, to) {
  // As a user would, the page is scrolled to the cell first: in a small window it may lie below.
  await from.scrollIntoViewIfNeeded();
  const a = await from.boundingBox();
  const b = await to.boundingBox();
  await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
  await page.mouse.down();
  await page.mouse.move(a.x + a.width / 2 + 3, a.y + a.height / 2, { steps: 2 });
  await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2, { steps: 8 });
  await page.mouse.up();
}

// A fresh delva with its main page open in a browser context: prepared through its commands
// first, the page's errors collected, and everything stopped afterwards.

import assert from 'node:assert/strict';
import { newContext, watchPageErrors } from './browser.mjs';
import { commandsOf } from './commands.mjs';
import { startDelva } from './delva.mjs';

/**
 * Runs `body({page, native, delva})` against the main page of a new delva started with `args`.
 * `context` holds the browser context's options (its language among them); `beforeLoad(page)`
 * runs before the page is opened (to route its requests); the page's errors must be
 * `pageErrors`, in any order, once the body is done (null: a case that brings errors about on
 * purpose checks them itself).
 */
export async function withMainPage(
  browser,
  body,
  {
    prepare = async () => {},
    beforeLoad = async () => {},
    args = [],
    context: contextOptions = {},
    refused = [],
    pageErrors = [],
  } = {},
) {
  const delva = await startDelva(args);
  const native = commandsOf(() => delva);
  const context = await newContext(browser, contextOptions);
  try {
    await prepare(native);
    const page = await context.newPage();
    page.setDefaultTimeout(15_000);
    const errors = [];
    watchPageErrors(page, errors, { refused });
    await beforeLoad(page);
    await page.goto(delva.url);
    await page.getByTestId('host-status').waitFor();
    await body({ page, native, delva });
    if (pageErrors !== null) assert.deepEqual([...errors].sort(), [...pageErrors].sort());
  } finally {
    await context.close();
    await delva.stop();
  }
}

/** Resolves once the element of the test id shows exactly `expected` (trimmed). */
export function untilText(page, testId, expected) {
  return page.waitForFunction(
    ([id, want]) => document.querySelector(`[data-testid="${id}"]`)?.textContent.trim() === want,
    [testId, String(expected)],
  );
}

// The first page inside the web backend: it is in the host, reaches the native side with the
// token of its address, and sees the files named at launch through take_open_files and the
// "open-files" event, once.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchChromium, newContext, watchPageErrors } from '../support/browser.mjs';
import { delvaBinary, startDelva } from '../support/delva.mjs';

const LAUNCH = ['-x', 'a.delva', '--flag', 'b.xml'];
const LAUNCH_FILES = JSON.stringify(['a.delva', 'b.xml']);
const TOKEN_REFUSAL = 'Forbidden: missing or invalid token';

// Fails the file at once, with the reason, when there is no program to test.
delvaBinary();

describe('launch files in the web backend', { timeout: 120_000 }, () => {
  let delva;
  let browser;
  let page;
  const pageErrors = [];

  before(async () => {
    delva = await startDelva(LAUNCH);
    browser = await launchChromium();
    const context = await newContext(browser);
    page = await context.newPage();
    page.setDefaultTimeout(15_000);
    watchPageErrors(page, pageErrors);
  });

  after(async () => {
    await browser?.close();
    await delva?.stop();
  });

  const text = (testId) => page.getByTestId(testId).textContent();

  async function expectNoRefusal() {
    assert.equal(await page.getByTestId('no-host').count(), 0, 'the page says it is outside the host');
    const body = await page.locator('body').innerText();
    assert.ok(!body.includes(TOKEN_REFUSAL), `the page shows the token refusal: ${body}`);
  }

  it('shows the launch files from take_open_files and from the event', async () => {
    await page.goto(delva.url);
    await page.getByTestId('host-status').waitFor();
    assert.equal(await page.getByTestId('host-status').getAttribute('data-kind'), 'web');

    await page.waitForFunction(
      ([files]) =>
        document.querySelector('[data-testid="taken-files"]')?.textContent === files &&
        document.querySelector('[data-testid="event-files"]')?.textContent === files,
      [LAUNCH_FILES],
      { timeout: 15_000 },
    );
    assert.equal(await text('taken-files'), LAUNCH_FILES);
    assert.equal(await text('event-files'), LAUNCH_FILES);
    await expectNoRefusal();
  });

  it('reaches the host through its own calls', async () => {
    await page.waitForFunction(() => document.querySelector('[data-testid="app-version"]')?.textContent === '4.2.0');
  });

  it('takes the token out of the visible address', async () => {
    const url = new URL(page.url());
    assert.equal(url.searchParams.get('token'), null);
    assert.equal(url.pathname, '/');
  });

  it('answers [] to a second take_open_files', async () => {
    await page.getByTestId('take-again').click();
    await page.waitForFunction(() => document.querySelector('[data-testid="taken-again"]')?.textContent === '[]');
    await expectNoRefusal();
  });

  it('keeps working after a reload without the token in the address', async () => {
    await page.reload();
    await page.getByTestId('host-status').waitFor();
    await page.waitForFunction(() => document.querySelector('[data-testid="taken-files"]')?.textContent === '[]');
    await expectNoRefusal();
  });

  it('serves the secondary route /settings', async () => {
    const response = await page.goto(`${delva.origin}/settings`);
    assert.equal(response.status(), 200);
    assert.match(response.headers()['content-type'], /^text\/html/);
    await page.getByTestId('page-title').waitFor();
    assert.equal(await text('page-title'), 'Definições');
    await expectNoRefusal();
  });

  it('says so when a page of its own has no token', async () => {
    // A fresh context has no session that kept the token: the proof that the checks above can fail.
    const context = await newContext(browser);
    const stranger = await context.newPage();
    await stranger.goto(`${delva.origin}/`);
    await stranger.getByTestId('no-host').waitFor({ timeout: 15_000 });
    assert.equal(await stranger.getByTestId('host-status').count(), 0);
    await context.close();
  });

  it('ran without page errors', () => {
    assert.deepEqual(pageErrors, []);
  });
});

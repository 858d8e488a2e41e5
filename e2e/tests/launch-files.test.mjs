// The main window inside the web backend, started with files on its command line: it reaches the
// native side with the token of its address (kept out of the address and across a reload), opens
// the last project file among the launch files (".delva" in any letter case), and the files are
// handed out only once. A start on a project file keeps the project's originals whatever
// original defaults the user saved.

import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchChromium, newContext, watchPageErrors } from '../support/browser.mjs';
import { commandsOf } from '../support/commands.mjs';
import { delvaBinary, startDelva } from '../support/delva.mjs';
import { projectWithSavedDefaults } from '../support/launch_project.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const fixture = (name) => join(resolve(here, '../../tests/fixtures/attributes'), name);
const TOKEN_REFUSAL = 'Forbidden: missing or invalid token';

// Fails the file at once, with the reason, when there is no program to test.
delvaBinary();

describe('launch files in the web backend', { timeout: 120_000 }, () => {
  let folder;
  let first;
  let second;
  let delva;
  let browser;
  let page;
  const pageErrors = [];
  const versionAnswers = [];

  before(async () => {
    // Two projects to launch with, saved by a delva of their own.
    folder = await mkdtemp(join(tmpdir(), 'delva-e2e-launch-'));
    first = join(folder, 'first.delva');
    second = join(folder, 'Second.DELVA');
    const maker = await startDelva();
    try {
      const native = commandsOf(() => maker);
      await native.call('load_attributes', { path: fixture('layers_only.xml'), isOriginal: false });
      await native.call('save_project_as', { path: first });
      await native.call('load_attributes', { path: fixture('every_kind.xml'), isOriginal: false });
      await native.call('save_project_as', { path: second });
    } finally {
      await maker.stop();
    }

    delva = await startDelva(['-x', first, '--flag', second, join(folder, 'b.xml')]);
    browser = await launchChromium();
    const context = await newContext(browser);
    page = await context.newPage();
    page.setDefaultTimeout(15_000);
    watchPageErrors(page, pageErrors);
    page.on('response', async (response) => {
      if (new URL(response.url()).pathname === `/ipc/${encodeURIComponent('host:app_version')}`)
        versionAnswers.push(await response.text());
    });
  });

  after(async () => {
    await browser?.close();
    await delva?.stop();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  const title = () => page.getByTestId('project-name').textContent();

  async function expectNoRefusal() {
    assert.equal(await page.getByTestId('no-host').count(), 0, 'the page says it is outside the host');
    const body = await page.locator('body').innerText();
    assert.ok(!body.includes(TOKEN_REFUSAL), `the page shows the token refusal: ${body}`);
  }

  it('opens the last project file named at launch', async () => {
    await page.goto(delva.url);
    assert.equal(await page.getByTestId('host-status').getAttribute('data-kind'), 'web');
    await page.getByRole('status').filter({ hasText: 'Projecto aberto com sucesso' }).waitFor();
    assert.equal(await title(), 'Second');
    await page.waitForFunction(() => document.title === 'Second');
    const native = commandsOf(() => delva);
    assert.equal(await native.call('get_project_path'), second);
    assert.equal(await page.getByRole('status').filter({ hasText: 'Projecto aberto' }).count(), 1, 'only one opened');
    await expectNoRefusal();
  });

  it('reaches the host through its own calls', () => {
    assert.deepEqual(versionAnswers, ['"4.2.0"']);
  });

  it('takes the token out of the visible address', async () => {
    const url = new URL(page.url());
    assert.equal(url.searchParams.get('token'), null);
    assert.equal(url.pathname, '/');
  });

  it('answers [] to a second take_open_files', async () => {
    assert.deepEqual(await commandsOf(() => delva).call('take_open_files'), []);
  });

  it('keeps working after a reload without the token in the address', async () => {
    await page.reload();
    await page.getByTestId('sidebar').waitFor();
    await page.waitForFunction(() => document.querySelector('[data-testid="project-name"]')?.textContent === 'Second');
    await expectNoRefusal();
  });

  it('serves the secondary route /settings', async () => {
    const response = await page.goto(`${delva.origin}/settings`);
    assert.equal(response.status(), 200);
    assert.match(response.headers()['content-type'], /^text\/html/);
    await page.getByTestId('page-title').waitFor();
    assert.equal(await page.getByTestId('page-title').textContent(), 'Definições');
    assert.equal(await page.locator('#delva-splash').count(), 0, 'the splash is removed at once');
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

describe('a start on a project file with saved original defaults', { timeout: 120_000 }, () => {
  let folder;
  let made;
  let delva;
  let browser;
  let page;
  const pageErrors = [];

  before(async () => {
    folder = await mkdtemp(join(tmpdir(), 'delva-e2e-launch-defaults-'));
    made = await projectWithSavedDefaults(folder);
    delva = await startDelva([made.project], { prepareHome: made.prepareHome });
    browser = await launchChromium();
    page = await (await newContext(browser)).newPage();
    page.setDefaultTimeout(15_000);
    watchPageErrors(page, pageErrors);
  });

  after(async () => {
    await browser?.close();
    await delva?.stop();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it('opens the project with its own originals, leaves it clean and loads no defaults', async () => {
    const native = commandsOf(() => delva);
    assert.equal((await native.call('get_original_defaults')).sourceName, made.sourceName, 'the defaults are saved');
    await page.goto(delva.url);
    await page.getByRole('status').filter({ hasText: 'Projecto aberto com sucesso' }).waitFor();
    // A load of the defaults came right after the open: give it the time to show.
    await page.waitForTimeout(1_000);
    assert.deepEqual(await native.call('get_original_attributes'), made.originals);
    assert.equal(await native.call('has_unsaved_changes'), false);
    assert.equal(await page.getByTestId('project-name').textContent(), 'Obra');
    assert.equal(await page.getByTestId('count-original').textContent().then((text) => text.trim()), String(made.originals.length));
    assert.equal(await page.getByTestId('toasts').getByText('predefinição', { exact: false }).count(), 0, 'no defaults toast');
    assert.equal(await page.getByTestId('edited').count(), 0, 'the header marks no edit');
    // The saved defaults stay offered for a load by hand.
    await page.getByTestId('defaults-from').getByText(`«${made.sourceName}»`, { exact: false }).waitFor();
  });

  it('ran without page errors', () => {
    assert.deepEqual(pageErrors, []);
  });
});

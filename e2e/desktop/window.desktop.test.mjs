// The desktop window driven as a user drives it: the real GTK window with its native menu bar
// and dialogs, under a virtual X server, through WebKitGTK's WebDriver. The native menu's Flow
// items and the save shortcut must reach the page, and the desktop dialogs must carry the
// user's answers into the program.

import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { desktopAvailable, eventually, startDesktop } from '../support/desktop.mjs';

describe('the desktop window', { timeout: 120_000, skip: !desktopAvailable() && 'no WebKitWebDriver, Xvfb or xdotool' }, () => {
  let desk;
  let work;
  before(async () => {
    desk = await startDesktop();
    work = await mkdtemp(join(tmpdir(), 'delva-desktop-work-'));
    await eventually(async () => (await desk.driver.findElements(By.css('[data-testid="sidebar"]'))).length > 0, 'the sidebar');
  });
  after(async () => {
    await desk?.stop();
    if (work) await rm(work, { recursive: true, force: true });
  });

  const currentStep = async () => {
    const steps = await desk.driver.findElements(By.css('[data-testid="sidebar"] [aria-current]'));
    return steps.length ? steps[0].getAttribute('data-testid') : null;
  };

  it('follows the Flow items of the native menu bar', async () => {
    for (const [id, step] of [
      ['go_load', 'step-load'],
      ['go_mapping', 'step-value-mapping'],
      ['go_export', 'step-export'],
      ['go_welcome', 'step-welcome'],
    ]) {
      await desk.menuClick(id);
      await eventually(async () => (await currentStep()) === step, `${id} to show ${step}`);
    }
  });

  it('refuses to click an item the menu does not have', async () => {
    await assert.rejects(desk.menuClick('no_such_item'), /menu item no_such_item not found/);
  });

  it('saves the project with the save shortcut through the desktop save dialog', async () => {
    const target = join(work, 'Projeto de teste.delva');
    await desk.answerDialogs([target]);
    await desk.pressKeys('ctrl+s');
    await eventually(() => existsSync(target), 'the project file');
    const asked = await desk.dialogRequests();
    assert.equal(asked.at(-1).kind, 'save');
    assert.equal(await desk.command('get_project_path'), target);
  });
});

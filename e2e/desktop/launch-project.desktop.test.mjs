// The desktop window started on a project file, as a double-click starts it, with original
// defaults saved in the user's HOME: the project opens with its own originals and stays clean,
// and the defaults are neither loaded over it nor announced.

import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { desktopAvailable, eventually, startDesktop } from '../support/desktop.mjs';
import { projectWithSavedDefaults } from '../support/launch_project.mjs';

// The window takes the system's language: either text will do.
const OPENED = ['Projecto aberto com sucesso', 'Project opened successfully'];
const DEFAULTS_LOADED = ['Atributos originais carregados da predefinição', 'Original attributes loaded from the default'];

describe('the desktop window started on a project file', { timeout: 180_000, skip: !desktopAvailable() && 'no WebKitWebDriver, Xvfb or xdotool' }, () => {
  let desk;
  let work;
  let made;

  before(async () => {
    work = await mkdtemp(join(tmpdir(), 'delva-desktop-launch-'));
    made = await projectWithSavedDefaults(work);
    desk = await startDesktop({ args: [made.project], prepareHome: made.prepareHome });
  });
  after(async () => {
    await desk?.stop();
    if (work) await rm(work, { recursive: true, force: true });
  });

  const toastTexts = async () =>
    Promise.all((await desk.driver.findElements(By.css('[data-testid="toasts"] [role]'))).map((toast) => toast.getText()));
  const shows = (texts, wanted) => texts.some((text) => wanted.some((part) => text.includes(part)));

  it('opens the project with its own originals, leaves it clean and loads no defaults', async () => {
    assert.equal((await desk.command('get_original_defaults')).sourceName, made.sourceName, 'the defaults are saved');
    await eventually(async () => shows(await toastTexts(), OPENED), 'the opened toast');
    // A load of the defaults came right after the open: give it the time to show.
    await desk.driver.sleep(1_000);
    assert.equal(await desk.command('get_project_path'), made.project);
    assert.deepEqual(await desk.command('get_original_attributes'), made.originals);
    assert.equal(await desk.command('has_unsaved_changes'), false);
    assert.equal(shows(await toastTexts(), DEFAULTS_LOADED), false, `toasts: ${await toastTexts()}`);
    assert.equal((await desk.driver.findElements(By.css('[data-testid="edited"]'))).length, 0, 'the header marks no edit');
    const count = await desk.driver.findElement(By.css('[data-testid="count-original"]')).getText();
    assert.equal(count.trim(), String(made.originals.length));
    assert.equal(await desk.driver.getTitle(), 'Obra');
  });
});

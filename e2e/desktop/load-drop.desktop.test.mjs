// Files dropped on the Load step of the real desktop window: the drag goes through GTK's drag
// path of the web view (a file manager's drag, with percent-encoded file URIs), reaches the
// page as its drop event, and loads the file into the panel it lands on.

import assert from 'node:assert/strict';
import { copyFileSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { By } from 'selenium-webdriver';
import { desktopAvailable, eventually, startDesktop } from '../support/desktop.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const fixture = (...parts) => join(resolve(here, '../../tests/fixtures'), ...parts);

describe(
  'drops on the desktop window',
  {
    timeout: 120_000,
    skip: !desktopAvailable() && 'no WebKitWebDriver, Xvfb or xdotool',
  },
  () => {
    let desk;
    let work;
    before(async () => {
      desk = await startDesktop();
      work = await mkdtemp(join(tmpdir(), 'delva-desktop-drop-'));
      await eventually(
        async () => (await desk.driver.findElements(By.css('[data-testid="sidebar"]'))).length > 0,
        'the sidebar',
      );
      await desk.menuClick('go_load');
      await eventually(
        async () => (await desk.driver.findElements(By.css('[data-drop-panel="new"]'))).length > 0,
        'the Load step',
      );
      // The splash covers the page until the start is done: a drop on it lands on no panel.
      await eventually(
        async () => (await desk.driver.findElements(By.id('delva-splash'))).length === 0,
        'the splash gone',
      );
    });
    after(async () => {
      await desk?.stop();
      if (work) await rm(work, { recursive: true, force: true });
    });

    /** The middle of a panel in device pixels, measured from the web view's top-left corner. */
    const middleOf = (panel) =>
      desk.driver.executeScript(
        `const box = document.querySelector('[data-drop-panel="' + arguments[0] + '"]').getBoundingClientRect();
       const r = window.devicePixelRatio || 1;
       return [Math.round((box.left + box.width / 2) * r), Math.round((box.top + box.height / 2) * r)];`,
        panel,
      );
    const count = async (panel) =>
      Number((await desk.driver.findElement(By.css(`[data-testid="count-${panel}"]`)).getText()).trim());

    it('loads an XML file with a non-ASCII name dropped on the new panel, and the properties on theirs', async () => {
      const xml = join(work, 'Atributos do escritório €.XML');
      copyFileSync(fixture('load', 'new_base.xml'), xml);
      const [x, y] = await middleOf('new');
      await desk.drop(x, y, [xml]);
      await eventually(async () => (await count('new')) === 4, 'the new attributes from the dropped file');
      assert.equal((await desk.command('get_import_paths')).newAttributes, xml);

      const json = join(work, 'Propriedades ção.json');
      copyFileSync(fixture('load', 'properties_small.json'), json);
      const [px, py] = await middleOf('properties');
      await desk.drop(px, py, [join(work, 'notas.txt'), json]);
      await eventually(async () => (await count('properties')) === 5, 'the dropped properties');
      assert.equal(await desk.command('get_properties_file_path'), json);
      // The web view stayed on the page: no dropped file was opened in its place.
      assert.match(await desk.driver.getCurrentUrl(), /^delva:\/\/app\//);
    });
  },
);

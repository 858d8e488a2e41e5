// The main window's frame against the real native side: the sidebar and status bar in both
// languages, the unsaved flag in the title and the Edit captions, the unsaved prompt before a new
// project and a window close, saving and reopening through the Welcome page's recent list, a
// reload that keeps the project, and a script error that reaches the interface log.

import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../support/browser.mjs';
import { delvaBinary } from '../support/delva.mjs';
import { untilText, withMainPage } from '../support/main_page.mjs';
import { eventually, hooksOf } from '../support/hooks.mjs';

delvaBinary();

const here = dirname(fileURLToPath(import.meta.url));
const fixture = (name) => join(resolve(here, '../../tests/fixtures/attributes'), name);
const LOGS = resolve(here, '../../build-logs');

describe('the workflow shell', { timeout: 180_000 }, () => {
  let browser;

  before(async () => {
    browser = await launchChromium();
  });

  after(async () => {
    await browser?.close();
  });

  /** A fresh delva, prepared through its commands, with its main page open in the given language. */
  function withShell(body, { locale = 'pt-PT', ...options } = {}) {
    const started = async ({ page, native, delva }) => {
      // The splash goes once the page has started: its listeners are in place by then.
      await page.locator('#delva-splash').waitFor({ state: 'detached', timeout: 5_000 });
      await body({ page, native, delva, hooks: hooksOf(delva) });
    };
    return withMainPage(browser, started, {
      ...options,
      context: { locale, viewport: { width: 1200, height: 800 } },
    });
  }

  const text = async (page, testId) => (await page.getByTestId(testId).textContent()).trim();
  const until = untilText;
  const stepNames = (page) =>
    page.getByRole('navigation').getByRole('button').evaluateAll((buttons) => buttons.map((b) => b.getAttribute('aria-label')));

  const LANGUAGES = [
    {
      locale: 'pt-PT',
      name: 'pt',
      welcome: 'Início',
      untitled: 'Sem título',
      steps: [
        '1. Carregar ficheiros — por fazer. 1 de 3 ficheiros carregados',
        '2. Rever atributos — por fazer. {n} atributos novos',
        '3. Mapear valores — por fazer. por gerar',
        '4. Importar favoritos — opcional. opcional',
        '5. Procurar e substituir — opcional. opcional',
        '6. Exportar — por fazer. falta processar',
      ],
      files: '1 de 3 ficheiros',
      unsaved: 'Alterações por guardar · Ctrl+S',
    },
    {
      locale: 'en-GB',
      name: 'en',
      welcome: 'Start',
      untitled: 'Untitled',
      steps: [
        '1. Load files — to do. 1 of 3 files loaded',
        '2. Review attributes — to do. {n} new attributes',
        '3. Map values — to do. not generated',
        '4. Import favorites — optional. optional',
        '5. Find and replace — optional. optional',
        '6. Export — to do. not processed yet',
      ],
      files: '1 of 3 files',
      unsaved: 'Unsaved changes · Ctrl+S',
    },
  ];

  for (const language of LANGUAGES) {
    it(`shows the sidebar and the status bar in ${language.name}`, async () => {
      await withShell(
        async ({ page, native }) => {
          const count = (await native.call('get_new_attributes')).length;
          const steps = language.steps.map((step) => step.replace('{n}', String(count)));
          await until(page, 'status-files', language.files);
          assert.equal(await text(page, 'step-welcome'), language.welcome);
          assert.equal(await text(page, 'project-name'), language.untitled);
          await page.waitForFunction(
            (want) =>
              [...document.querySelectorAll('nav button')].map((b) => b.getAttribute('aria-label')).join('|') === want,
            steps.join('|'),
          );
          assert.deepEqual(await stepNames(page), steps);
          if (await native.call('has_unsaved_changes')) assert.equal(await text(page, 'unsaved'), language.unsaved);
          assert.equal(await page.title(), 'Kavon Delva');
          // The splash has gone by itself.
          await page.locator('#delva-splash').waitFor({ state: 'detached', timeout: 5_000 });
          mkdirSync(LOGS, { recursive: true });
          await page.screenshot({ path: join(LOGS, `main-window-${language.name}.png`) });
        },
        {
          locale: language.locale,
          prepare: (native) => native.call('load_attributes', { path: fixture('every_kind.xml'), isOriginal: false }),
        },
      );
    });
  }

  it('follows the unsaved flag in the header and the title, and captions undo after what it acts on', async () => {
    await withShell(
      async ({ page, native, hooks, delva }) => {
        const path = join(delva.home, 'flag.delva');
        await native.call('save_project_as', { path });
        await page.reload();
        await until(page, 'undo', 'Desfazer «Carregar proposta de atributos»');
        // Edits are heard on the event stream: the reloaded page's stream must be up first.
        await eventually(async () => (await hooks.windows()).some((w) => w.label === 'main'), 'the page\'s stream');
        assert.equal(await page.getByTestId('undo').isEnabled(), true);
        assert.equal(await page.getByTestId('edited').count(), 0);
        // The native Edit menu reads the same caption.
        await eventually(
          async () => JSON.stringify(await hooks.menu()).includes('Desfazer «Carregar proposta de atributos»'),
          'the Edit menu caption',
        );

        // An edit: "dirty-changed" marks the header and the status bar, a save clears them.
        await native.call('load_attributes', { path: fixture('layers_only.xml'), isOriginal: false });
        await page.getByTestId('edited').waitFor();
        assert.equal(await text(page, 'page-label'), 'Início · editado');
        assert.equal(await text(page, 'project-name'), 'flag');
        await page.getByTestId('unsaved').waitFor();
        await native.call('save_project');
        await page.getByTestId('edited').waitFor({ state: 'detached' });
        await until(page, 'saved', 'Guardado');
      },
      {
        prepare: async (native) => {
          await native.call('checkpoint', { label: 'history.updateAttributes' });
          await native.call('load_attributes', { path: fixture('every_kind.xml'), isOriginal: false });
        },
      },
    );
  });

  it('takes the menu shortcuts a browser lets it have, and the menu items', async () => {
    await withShell(async ({ page, hooks }) => {
      await page.locator('#delva-splash').waitFor({ state: 'detached', timeout: 5_000 });
      await page.keyboard.press('Control+2');
      await until(page, 'page-label', 'Rever atributos');
      assert.equal(await page.getByTestId('step-attribute-review').getAttribute('data-state'), 'current');
      await page.keyboard.press('Control+0');
      await page.getByTestId('welcome-page').waitFor();
      await page.keyboard.press('Control+f');
      await until(page, 'page-label', 'Procurar e substituir');
      await hooks.clickMenu('go_export');
      await until(page, 'page-label', 'Exportar');
      await hooks.clickMenu('toggle_sidebar');
      await page.getByTestId('sidebar').waitFor({ state: 'detached' });
      assert.equal(await page.getByTestId('toggle-sidebar').getAttribute('aria-label'), 'Mostrar barra lateral');
      await eventually(async () => JSON.stringify(await hooks.menu()).includes('Mostrar barra lateral'), 'the View menu');
      await page.getByTestId('toggle-sidebar').click();
      await page.getByTestId('sidebar').waitFor();
      // The export step previews the attribute XML, which is refused without a new attribute file.
    }, { refused: ['preview_attribute_export'] });
  });

  it('asks about unsaved changes before a new project and before closing the window', async () => {
    await withShell(async ({ page, native, hooks }) => {
      await native.call('load_attributes', { path: fixture('layers_only.xml'), isOriginal: false });
      await page.getByTestId('edited').waitFor();

      // Cancel keeps everything; "Não guardar" lets the new project go ahead.
      await hooks.answerDialogs(['Cancelar']);
      await hooks.clickMenu('new_project');
      await eventually(async () => (await hooks.dialogs()).length === 1, 'the unsaved prompt');
      const [prompt] = await hooks.dialogs();
      assert.equal(prompt.kind, 'message');
      assert.equal(prompt.messageKind, 'warning');
      assert.equal(prompt.title, 'Guardar as alterações ao projecto «Sem título»?');
      assert.deepEqual(prompt.buttons, ['Guardar', 'Não guardar', 'Cancelar']);
      await page.waitForTimeout(300);
      assert.equal(await native.call('has_unsaved_changes'), true);
      assert.notDeepEqual(await native.call('get_new_attributes'), []);

      await hooks.answerDialogs(['Não guardar']);
      await hooks.clickMenu('new_project');
      await page.getByRole('status').filter({ hasText: 'Novo projecto criado' }).waitFor();
      assert.deepEqual(await native.call('get_new_attributes'), []);
      await page.getByTestId('edited').waitFor({ state: 'detached' });

      // A close request after an edit: cancelled, the window stays; then given up, it goes.
      await native.call('load_attributes', { path: fixture('layers_only.xml'), isOriginal: false });
      await page.getByTestId('edited').waitFor();
      await hooks.answerDialogs(['Cancelar']);
      await hooks.requestClose('main');
      await eventually(async () => (await hooks.dialogs()).length === 3, 'the prompt of the close request');
      await page.waitForTimeout(300);
      assert.ok((await hooks.windows()).some((w) => w.label === 'main'), 'the window stays after Cancel');

      await hooks.answerDialogs(['Não guardar']);
      await hooks.requestClose('main');
      await eventually(
        async () => !(await hooks.windows().catch(() => [])).some((w) => w.label === 'main'),
        'the window to go',
      );
    });
  });

  it('saves, lists the project on the Welcome page and opens it again from there', async () => {
    await withShell(async ({ page, native, hooks, delva }) => {
      const path = join(delva.home, 'plan.delva');
      await native.call('load_attributes', { path: fixture('every_kind.xml'), isOriginal: false });
      await page.getByTestId('edited').waitFor();

      await hooks.answerDialogs([path]);
      await page.keyboard.press('Control+s');
      await page.getByRole('status').filter({ hasText: 'Projecto guardado com sucesso' }).waitFor();
      const save = (await hooks.dialogs()).at(-1);
      assert.equal(save.kind, 'save');
      assert.equal(save.defaultPath, 'Sem título.delva');
      assert.deepEqual(save.filters, [{ name: 'Projectos Delva', extensions: ['delva'] }]);
      assert.ok(existsSync(path));
      await until(page, 'project-name', 'plan');
      await until(page, 'saved', 'Guardado');
      await page.waitForFunction(() => document.title === 'plan');
      await page.getByTestId('recent-item').waitFor();
      assert.equal(await page.getByTestId('recent-item').getAttribute('title'), path);
      assert.match(await text(page, 'recent-item'), /^plan\s+/);

      // A new project, then the recent entry opens the saved one again.
      await hooks.clickMenu('new_project');
      await page.getByRole('status').filter({ hasText: 'Novo projecto criado' }).waitFor();
      await until(page, 'project-name', 'Sem título');
      await page.getByTestId('recent-item').click();
      await page.getByRole('status').filter({ hasText: 'Projecto aberto com sucesso' }).waitFor();
      await until(page, 'project-name', 'plan');
      assert.equal(await native.call('get_project_path'), path);
      assert.notDeepEqual(await native.call('get_new_attributes'), []);
      assert.equal(await text(page, 'page-label'), 'Carregar ficheiros');

      // A recent entry whose file is gone: the error box, after the (clean) prompt.
      const asked = (await hooks.dialogs()).length;
      await native.call('host:emit', { event: 'menu-action', payload: `recent:${join(delva.home, 'gone.delva')}`, target: 'main' });
      const box = await eventually(async () => (await hooks.dialogs())[asked], 'the error box');
      assert.equal(box.messageKind, 'error');
      assert.equal(box.title, 'Não foi possível abrir o projecto');
      assert.equal(await native.call('get_project_path'), path, 'the open project stays');

      await hooks.clickMenu('go_welcome');
      await page.getByTestId('welcome-page').waitFor();
      await page.getByTestId('recent-remove').click();
      await page.getByTestId('no-recent').waitFor();
      assert.deepEqual(await native.call('get_recent_projects'), []);
    }, { refused: ['open_project'] });
  });

  it('keeps the opened project across a reload and saves to its path', async () => {
    await withShell(async ({ page, native, hooks, delva }) => {
      const path = join(delva.home, 'kept.delva');
      await native.call('load_attributes', { path: fixture('every_kind.xml'), isOriginal: false });
      await native.call('save_project_as', { path });
      await native.call('load_attributes', { path: fixture('layers_only.xml'), isOriginal: false });
      await page.reload();
      await until(page, 'project-name', 'kept');
      await page.waitForFunction(() => document.title === 'kept');
      const count = (await native.call('get_new_attributes')).length;
      await until(page, 'step-detail-attribute-review', `${count} atributos novos`);
      // The unsaved flag is read anew at start, not only heard from events.
      await page.getByTestId('edited').waitFor();

      const asked = (await hooks.dialogs()).length;
      await page.keyboard.press('Control+s');
      await page.getByRole('status').filter({ hasText: 'Projecto guardado com sucesso' }).waitFor();
      assert.equal((await hooks.dialogs()).length, asked, 'a project with a path saves without asking');
      await until(page, 'saved', 'Guardado');
      assert.equal(await native.call('has_unsaved_changes'), false);
    });
  });

  it('writes an error of the page to the interface log', async () => {
    await withShell(
      async ({ page, delva }) => {
        await page.evaluate(() => {
          setTimeout(() => {
            throw new Error('falha de teste');
          });
          Promise.reject('recusa de teste');
        });
        const log = join(delva.home, '.delva', 'delva-interface.log');
        const text = await eventually(
          () => existsSync(log) && /recusa de teste/.test(readFileSync(log, 'utf8')) && /falha de teste/.test(readFileSync(log, 'utf8')) && readFileSync(log, 'utf8'),
          'the interface log',
        );
        assert.match(text, /\[4\.2\.0\] Uncaught Error: falha de teste @ .*:\d+ Error: falha de teste/);
        assert.match(text, /\[4\.2\.0\] Promessa rejeitada: recusa de teste\n/);
      },
      // The browser reports the two errors when it gets to it; the log is what counts here.
      { pageErrors: null },
    );
  });
});

// The Load step against the real native side: files loaded through the buttons and by drops
// (the web backend's /test/drop sends what the desktop window sends), the import report, the
// pen-set choice, the clears and their undo points, the saved defaults, the properties panel
// and the consistency banner; and screenshots of the page in both languages at both sizes.

import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../support/browser.mjs';
import { delvaBinary } from '../support/delva.mjs';
import { eventually, hooksOf } from '../support/hooks.mjs';
import { untilText, withMainPage } from '../support/main_page.mjs';

delvaBinary();

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '../..');
const fixture = (...parts) => join(repo, 'tests/fixtures', ...parts);
const realFile = (name) => join(repo, 'tests/data/attributes-real', name);
const LOGS = join(repo, 'build-logs');

const BASE = fixture('load', 'new_base.xml');
const CHANGED = fixture('load', 'new_changed.xml');
const ONLY_ADDED = fixture('load', 'new_only_added.xml');
const PROPERTIES = fixture('load', 'properties_small.json');
const ORPHANED = fixture('load', 'replacements_orphaned.json');
const THREE_TABLES = fixture('attributes', 'three_pen_tables.xml');

describe('the Load step', { timeout: 300_000 }, () => {
  let browser;

  before(async () => {
    browser = await launchChromium();
  });

  after(async () => {
    await browser?.close();
  });

  /** The Load step of a fresh delva, with the page's helpers. */
  function withLoadPage(
    body,
    { locale = 'pt-PT', viewport = { width: 1200, height: 800 }, scale = 1, ...options } = {},
  ) {
    const started = async ({ page, native, delva }) => {
      await page.locator('#delva-splash').waitFor({ state: 'detached', timeout: 5_000 });
      const hooks = hooksOf(delva);
      // Events come over the page's stream: it must be up before a drop is sent.
      await eventually(
        async () => (await hooks.windows()).some((w) => w.label === 'main' && w.connected),
        'the stream',
      );
      await page.getByTestId('step-load').click();
      await page.getByTestId('load-page').waitFor();
      try {
        await body({
          page,
          native,
          delva,
          hooks,
          ...helpers(page, native, hooks),
        });
      } catch (error) {
        mkdirSync(LOGS, { recursive: true });
        await page.screenshot({ path: join(LOGS, 'load-page-failure.png') }).catch(() => {});
        throw error;
      }
    };
    return withMainPage(browser, started, {
      ...options,
      context: { locale, viewport, deviceScaleFactor: scale },
    });
  }

  function helpers(page, native, hooks) {
    const panel = (name) => page.locator(`[data-drop-panel="${name}"]`);
    const count = async (name) => Number((await page.getByTestId(`count-${name}`).textContent()).trim());
    const untilCount = (name, n) => untilText(page, `count-${name}`, n);
    const idle = () => page.getByTestId('load-busy').waitFor({ state: 'detached' });
    /** Loads a file into an attribute panel through its button and the open dialog. */
    /** Until the page shows a side's rows as the native side has them, with no load running. */
    const settled = (side) =>
      eventually(async () => {
        if (await page.getByTestId('load-busy').count()) return false;
        const rows = await native.call(
          side === 'original' ? 'get_original_attributes' : 'get_new_attributes',
        );
        return (await count(side)) === rows.length;
      }, `the ${side} rows`);
    /** Runs `act` and waits until the page has shown `n` more loads of that kind ("attributes", "properties"). */
    const loads = (kind) =>
      page.evaluate((name) => performance.getEntriesByName(name).length, `delva:load-${kind}`);
    const afterLoads = async (kind, n, act) => {
      const before = await loads(kind);
      await act();
      await eventually(async () => (await loads(kind)) >= before + n, `${n} ${kind} load(s) shown`);
      await idle();
    };
    const loadByButton = async (side, path) => {
      await hooks.answerDialogs([path]);
      const name =
        side === 'original'
          ? /atributos originais \(XML\)|original attributes \(XML\)/i
          : /atributos novos \(XML\)|new attributes \(XML\)/i;
      await afterLoads('attributes', 1, () => panel(side).getByRole('button', { name }).click());
      await settled(side);
    };
    const toast = (text) => page.getByTestId('toasts').getByText(text, { exact: false });
    /** The device-pixel point at the middle of a panel, as the desktop window measures it. */
    const pointOf = async (name) => {
      // In one column (a narrow window) the panel may lie below the fold, as it would for a user.
      await panel(name).scrollIntoViewIfNeeded();
      const box = await panel(name).boundingBox();
      const ratio = await page.evaluate(() => window.devicePixelRatio);
      return {
        x: Math.round((box.x + box.width / 2) * ratio),
        y: Math.round((box.y + box.height / 2) * ratio),
      };
    };
    const dropOn = async (name, paths) => {
      const at = await pointOf(name);
      await hooks.drop({ ...at, paths, phase: 'drop' });
    };
    /** A drop that loads `n` files of that kind, waited for. */
    const dropLoading = (name, paths, n = 1) =>
      afterLoads(name === 'properties' ? 'properties' : 'attributes', n, () => dropOn(name, paths));
    const lengths = async () => [
      (await native.call('get_original_attributes')).length,
      (await native.call('get_new_attributes')).length,
    ];
    return {
      panel,
      count,
      untilCount,
      idle,
      settled,
      loadByButton,
      toast,
      pointOf,
      dropOn,
      dropLoading,
      lengths,
    };
  }

  it('loads both attribute files through the buttons, each from its own dialog', async () => {
    await withLoadPage(async ({ page, hooks, loadByButton, untilCount, lengths, toast }) => {
      await loadByButton('original', THREE_TABLES);
      await loadByButton('new', BASE);
      const [original, revised] = await lengths();
      await untilCount('original', original);
      await untilCount('new', revised);
      assert.equal(revised, 4); // the placeholder row and three layers
      await toast('Ficheiro carregado com sucesso').first().waitFor();
      const dialogs = await hooks.dialogs();
      assert.equal(dialogs.length, 2);
      assert.deepEqual(dialogs[0].filters, [{ name: 'XML do Gestor de Atributos', extensions: ['xml'] }]);
      // The second load of a side starts where the first came from.
      await loadByButton('new', ONLY_ADDED);
      assert.equal((await hooks.dialogs())[2].defaultPath, BASE);
    });
  });

  it('sets an undo point for a second new-side load, and undo brings the first file back', async () => {
    await withLoadPage(async ({ page, native, loadByButton, untilCount }) => {
      await loadByButton('new', BASE);
      assert.deepEqual(await native.call('get_history_state'), {
        undo: null,
        redo: null,
      });
      await loadByButton('new', CHANGED);
      await untilCount('new', 3);
      assert.equal((await native.call('get_history_state')).undo, 'history.updateAttributes');
      await page.getByTestId('undo').click();
      await untilCount('new', 4);
      assert.ok(page.getByText('Cotas', { exact: true }));
      assert.equal((await native.call('get_new_attributes')).at(-1).description, 'Cotas');
    });
  });

  it('shows the report box for a changed file and hides it for one that only adds', async () => {
    await withLoadPage(async ({ page, loadByButton }) => {
      const box = page.getByTestId('import-report');
      const counts = async () =>
        (await page.getByTestId('import-report-counts').textContent()).replace(/\s+/g, ' ').trim();
      const rows = () => page.getByTestId('import-report-rows').getByRole('listitem').allTextContents();
      await loadByButton('new', BASE);
      await loadByButton('new', ONLY_ADDED);
      assert.equal(await box.count(), 0);
      await loadByButton('new', CHANGED);
      await box.waitFor();
      assert.equal(await counts(), 'Adicionados: 0 Alterados: 1 Removidos: 2');
      assert.deepEqual(await rows(), [
        'Layers 2: Paredes → Paredes exteriores',
        '− Layers 3 | Cotas',
        '− Layers 4 | Mobiliário',
      ]);
      await loadByButton('new', BASE);
      assert.equal(await counts(), 'Adicionados: 1 Alterados: 1 Removidos: 0');
      // A later load whose only news is added rows closes it.
      await loadByButton('new', ONLY_ADDED);
      await box.waitFor({ state: 'detached' });
    });
  });

  it('offers the pen set of a file with three pen tables, and a choice changes the rows', async () => {
    await withLoadPage(async ({ page, panel, loadByButton }) => {
      await loadByButton('original', THREE_TABLES);
      const choice = panel('original').getByLabel('Tabela de canetas');
      await choice.waitFor();
      const options = await choice.locator('option').allTextContents();
      assert.equal(options.length, 3);
      assert.equal(await choice.inputValue(), '1');
      const before = await panel('original').getByTestId('attribute-row').allTextContents();
      await choice.selectOption('2');
      await page.getByTestId('toasts').getByText('Canetas da tabela «Impressão»').waitFor();
      await eventually(
        async () =>
          (await panel('original').getByTestId('attribute-row').allTextContents()).join() !== before.join(),
        'the rows of the second pen table',
      );
      assert.equal(await choice.inputValue(), '2');
      // A side with one table offers no choice.
      await page.getByTestId('clear-original').click();
      await panel('new').getByLabel('Tabela de canetas').waitFor({ state: 'detached' });
    });
  });

  it('clears one panel only in the page while the other is loaded, and both on the native side once both are empty', async () => {
    await withLoadPage(async ({ page, native, loadByButton, untilCount, lengths }) => {
      await loadByButton('original', THREE_TABLES);
      await loadByButton('new', BASE);
      const loaded = await lengths();
      await page.getByTestId('clear-original').click();
      await untilCount('original', 0);
      assert.deepEqual(await lengths(), loaded);
      assert.equal((await native.call('get_history_state')).undo, 'history.clearAttributes');
      await page.getByTestId('clear-new').click();
      await untilCount('new', 0);
      await eventually(async () => (await lengths()).join() === '0,0', 'the native lists emptied');
    });
  });

  it('clears everything under one undo point, which the toast undoes', async () => {
    await withLoadPage(async ({ page, native, loadByButton, dropLoading, untilCount, idle, toast }) => {
      await loadByButton('original', THREE_TABLES);
      await loadByButton('new', BASE);
      await dropLoading('properties', [PROPERTIES]);
      await untilCount('properties', 5);
      const history = await native.call('get_history_state');
      await page.getByRole('button', { name: 'Limpar tudo…' }).click();
      await untilCount('original', 0);
      await untilCount('new', 0);
      await untilCount('properties', 0);
      assert.equal((await native.call('get_history_state')).undo, 'history.clearAll');
      assert.deepEqual(await native.call('get_properties_count'), [0, 0]);
      const undoable = page.getByTestId('toasts').getByRole('status').filter({ hasText: 'Ficheiros limpos' });
      await undoable.getByRole('button', { name: 'Desfazer' }).click();
      await untilCount('properties', 5);
      await untilCount('new', 4);
      assert.deepEqual(await native.call('get_history_state'), {
        ...history,
        redo: 'history.clearAll',
      });
      await idle();
      assert.ok(await toast('Atributos limpos').count());
    });
  });

  it('saves the originals as defaults, loads them again and forgets them', async () => {
    await withLoadPage(async ({ page, panel, native, loadByButton, untilCount, toast }) => {
      const row = page.getByTestId('defaults-row');
      await row.getByText('nenhuma guardada').waitFor();
      assert.equal(await row.getByRole('button', { name: 'Guardar como predefinição' }).count(), 0);
      await loadByButton('original', THREE_TABLES);
      const loaded = (await native.call('get_original_attributes')).length;
      await row.getByRole('button', { name: 'Guardar como predefinição' }).click();
      await toast('Atributos originais guardados como predefinição').waitFor();
      await row.getByTestId('defaults-from').getByText('«three_pen_tables.xml»', { exact: false }).waitFor();
      await page.getByTestId('clear-original').click();
      await eventually(
        async () => (await native.call('get_original_attributes')).length === 0,
        'the originals cleared',
      );
      await row.getByRole('button', { name: 'Carregar', exact: true }).click();
      await toast('Atributos originais carregados da predefinição').waitFor();
      await untilCount('original', loaded);
      await row.getByRole('button', { name: 'Esquecer' }).click();
      await toast('Predefinição esquecida').waitFor();
      await row.getByText('nenhuma guardada').waitFor();
      assert.equal(await native.call('get_original_defaults'), null);
      assert.ok(await panel('original').count());
    });
  });

  it('takes drops on each panel at device pixels, in any letter case, and warns about the rest', async () => {
    await withLoadPage(
      async ({ page, panel, native, delva, hooks, dropOn, dropLoading, pointOf, untilCount, toast }) => {
        const dir = join(delva.home, 'drops');
        mkdirSync(dir, { recursive: true });
        const upper = join(dir, 'Originais Ç.XML');
        copyFileSync(THREE_TABLES, upper);
        const notes = join(dir, 'notas.txt');
        writeFileSync(notes, 'nada');

        // Over a panel it is ringed; off the window the ring goes.
        const over = await pointOf('new');
        await hooks.drop({ ...over, phase: 'over' });
        await page.locator('[data-drop-panel="new"][data-highlighted="true"]').waitFor();
        await hooks.drop({ ...over, phase: 'leave' });
        await page.locator('[data-drop-panel="new"][data-highlighted="false"]').waitFor();

        await dropLoading('original', [upper]);
        await untilCount('original', (await native.call('get_original_attributes')).length);
        assert.ok((await native.call('get_original_attributes')).length > 0);

        await dropLoading('new', [notes, BASE]);
        await untilCount('new', 4);
        await toast('Alguns ficheiros foram ignorados').waitFor();

        await dropOn('new', [notes]);
        await toast('Largue um ficheiro .xml do Gestor de Atributos neste painel').waitFor();

        // Two files in turn: the second, over a non-empty list, sets its own undo point.
        await dropLoading('new', [ONLY_ADDED, CHANGED], 2);
        await untilCount('new', 3);
        assert.equal((await native.call('get_history_state')).undo, 'history.updateAttributes');

        await dropOn('properties', [notes]);
        await toast('Largue um ficheiro .json neste painel').waitFor();

        // Outside every panel at both scales: the page header.
        const header = await page.getByTestId('load-page').locator('h1').boundingBox();
        await hooks.drop({
          x: Math.round(header.x + 2),
          y: Math.round(header.y + 2),
          paths: [BASE],
        });
        await toast('Largue o ficheiro sobre um dos painéis').waitFor();
        assert.ok(await panel('properties').count());
      },
      { scale: 2 },
    );
  });

  it('loads the properties by drop, lists their types and clears them under an undo point', async () => {
    await withLoadPage(async ({ page, panel, native, dropLoading, untilCount, toast }) => {
      await dropLoading('properties', [fixture('load', 'missing.txt'), PROPERTIES, BASE]);
      await untilCount('properties', 5);
      await toast('5 propriedades carregadas').waitFor();
      assert.equal(await toast('Mapeamentos de valor reprocessados').count(), 0);
      const types = await panel('properties').getByTestId('property-types').locator('li').allTextContents();
      assert.deepEqual(
        types.map((t) => t.replace(/\s+/g, ' ').trim()),
        ['LineType 1', 'Material 1', 'PenColor 2', 'String 1'],
      );
      const file = page.getByTestId('properties-file');
      assert.equal(await file.textContent(), 'properties_small.json');
      assert.equal(await file.getAttribute('title'), PROPERTIES);
      assert.deepEqual(await native.call('get_history_state'), {
        undo: null,
        redo: null,
      });
      await page.getByTestId('clear-properties').click();
      await untilCount('properties', 0);
      assert.equal((await native.call('get_history_state')).undo, 'history.clearProperties');
      assert.deepEqual(await native.call('get_properties_count'), [0, 0]);
    });
  });

  it('shows the consistency banner after a load that orphans a replacement, and cleans up', async () => {
    await withLoadPage(async ({ page, native, loadByButton, dropLoading, untilCount }) => {
      await dropLoading('properties', [PROPERTIES]);
      await untilCount('properties', 5);
      await native.call('load_granular_replacements', {
        filePath: ORPHANED,
        mode: 'replace',
      });
      await loadByButton('new', BASE);
      const banner = page.getByTestId('consistency-banner');
      await banner.waitFor();
      await banner.getByText('1 substituições de propriedades que deixaram de existir').waitFor();
      await banner.getByRole('button', { name: 'Remover órfãos' }).click();
      await banner.waitFor({ state: 'detached' });
      assert.deepEqual(await native.call('get_granular_replacements'), []);
    });
  });

  it('keeps the lists as they were after a failed load', async () => {
    await withLoadPage(
      async ({ page, native, loadByButton, dropOn, untilCount, toast }) => {
        await loadByButton('new', BASE);
        await dropOn('new', [fixture('attributes', 'only_white_space.xml')]);
        await toast('Erro ao carregar ficheiro: ').waitFor();
        await untilCount('new', 4);
        assert.equal((await native.call('get_new_attributes')).length, 4);
        assert.deepEqual(await native.call('get_history_state'), {
          undo: 'history.updateAttributes',
          redo: null,
        });
      },
      { pageErrors: null },
    );
  });

  it('keeps a plain browser from opening a file dragged onto the page', async () => {
    await withLoadPage(async ({ page }) => {
      const prevented = await page.evaluate(() => {
        const transfer = new DataTransfer();
        transfer.items.add(new File(['<x/>'], 'a.xml', { type: 'text/xml' }));
        const target = document.querySelector('[data-drop-panel="original"]');
        return ['dragenter', 'dragover', 'drop'].map((type) => {
          const event = new DragEvent(type, {
            dataTransfer: transfer,
            bubbles: true,
            cancelable: true,
          });
          target.dispatchEvent(event);
          return event.defaultPrevented;
        });
      });
      assert.deepEqual(prevented, [true, true, true]);
      assert.match(page.url(), /^http:\/\/127\.0\.0\.1:\d+\//);
    });
  });

  for (const language of [
    { locale: 'pt-PT', name: 'pt' },
    { locale: 'en-GB', name: 'en' },
  ]) {
    for (const viewport of [
      { width: 1200, height: 800 },
      { width: 900, height: 600 },
    ]) {
      it(`looks right with both lists loaded in ${language.name} at ${viewport.width} × ${viewport.height}`, async () => {
        await withLoadPage(
          async ({ page, loadByButton, dropLoading, untilCount, native }) => {
            await loadByButton('original', realFile('pens-lux.xml'));
            await loadByButton('new', realFile('layers-lux.xml'));
            await dropLoading('properties', [PROPERTIES]);
            await untilCount('properties', 5);
            await loadByButton('new', CHANGED);
            await page.getByTestId('import-report').waitFor();
            await untilCount('new', (await native.call('get_new_attributes')).length);
            // The toasts of the loads would hide the page's header.
            for (const close of await page
              .getByTestId('toasts')
              .getByRole('button', { name: /Fechar|Close/ })
              .all()) {
              await close.click().catch(() => {});
            }
            await page.waitForTimeout(400);
            mkdirSync(LOGS, { recursive: true });
            await page.screenshot({
              path: join(LOGS, `load-page-${language.name}-${viewport.width}x${viewport.height}.png`),
            });
          },
          { locale: language.locale, viewport },
        );
      });
    }
  }
});

// The value-mapping page against the real native side, with a library from the benchmark
// generator: generating, the pending filter, an edit through a row's choice and a refused typed
// value, a regeneration through its dialog after a second properties file dropped some values,
// the no-changes toast, the menu's regenerate, and clearing with the undo its toast offers.
// Screenshots of the page and of the dialog in both languages go to build-logs/.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../support/browser.mjs';
import { generatorBinary } from '../support/commands.mjs';
import { delvaBinary } from '../support/delva.mjs';
import { eventually, hooksOf } from '../support/hooks.mjs';
import { parseWithSources, writeJson } from '../support/json_source.mjs';
import { untilText, withMainPage } from '../support/main_page.mjs';

delvaBinary();

const here = dirname(fileURLToPath(import.meta.url));
const LOGS = resolve(here, '../../build-logs');

// The page's own list of types whose values name attributes, and its pending rule.
const ATTRIBUTE_VALUED = new Set(['PenColor', 'FillPattern', 'Profile', 'LineType', 'BuildingMaterial', 'Material', 'Surface', 'Composite']);
const isPending = (m) => ATTRIBUTE_VALUED.has(m.tipoPropriedade) && (m.valorNovo === '' || m.needsReview);

const LANGUAGES = [
  { locale: 'pt-PT', name: 'pt' },
  { locale: 'en-GB', name: 'en' },
];

describe('the value-mapping page', { timeout: 240_000 }, () => {
  let browser;
  let work;
  let library;
  let lessProfiles;

  before(async () => {
    browser = await launchChromium();
    work = await mkdtemp(join(tmpdir(), 'delva-e2e-mapping-'));
    library = join(work, 'library');
    execFileSync(generatorBinary(), [`--out=${library}`, '--size=small']);
    // A second properties file without the top-level "Profile" properties: a load of it keeps
    // their mappings as orphans and adds nothing.
    const document = parseWithSources(await readFile(join(library, 'properties.json'), 'utf8'));
    const kept = document.filter((item) => !(item instanceof Map && item.get('type') === 'Profile'));
    assert.ok(kept.length < document.length, 'the library has top-level Profile properties');
    lessProfiles = join(work, 'less-profiles.json');
    await writeFile(lessProfiles, writeJson(kept));
  });

  after(async () => {
    await browser?.close();
    if (work) await rm(work, { recursive: true, force: true });
  });

  const loadLibrary = async (native) => {
    await native.call('load_attributes', { path: join(library, 'original', 'attributes.xml'), isOriginal: true });
    await native.call('load_attributes', { path: join(library, 'new', 'attributes.xml'), isOriginal: false });
    await native.call('load_properties', { path: join(library, 'properties.json') });
  };

  /** A fresh delva with the library loaded (and `more` done natively) and the mapping step open. */
  function onMappingPage(body, { locale = 'pt-PT', viewport = { width: 1200, height: 800 }, more = async () => {}, ...options } = {}) {
    return withMainPage(
      browser,
      async ({ page, native, delva }) => {
        await page.getByTestId('step-value-mapping').click();
        await page.getByTestId('mapping-page').waitFor();
        await body({ page, native, delva, hooks: hooksOf(delva) });
      },
      {
        ...options,
        context: { locale, viewport },
        prepare: async (native) => {
          await loadLibrary(native);
          await more(native);
        },
      },
    );
  }

  const toast = (page, text) => page.getByTestId('toasts').getByText(text, { exact: true });
  const typeFilter = (page) => page.getByTestId('mapping-type-filter').locator('select');
  const shown = async (page) => (await page.getByTestId('mapping-shown').textContent()).trim();
  const screenshot = (page, name) => {
    mkdirSync(LOGS, { recursive: true });
    return page.screenshot({ path: join(LOGS, `${name}.png`) });
  };

  it('generates the mappings, shows the pending ones and stores a choice natively', async () => {
    await onMappingPage(async ({ page, native }) => {
      await page.getByTestId('mapping-empty').waitFor();
      await page.getByTestId('mapping-generate').click();
      const list = await eventually(async () => {
        const all = await native.call('get_value_mappings');
        return all.length > 0 && all;
      }, 'the generated mappings');
      const pending = list.filter(isPending);
      assert.ok(pending.length > 0 && pending.length < list.length);
      await untilText(page, 'mapping-shown', `${list.length.toLocaleString('pt-PT')} / ${list.length.toLocaleString('pt-PT')}`);
      await toast(page, `${list.length} mapeamentos gerados`).waitFor();
      await toast(page, `${pending.length} valores sem atributo nos atributos novos: reveja-os (filtro «A rever»)`).waitFor();
      assert.equal(await native.call('get_history_state').then((h) => h.undo), 'history.generateMappings');

      // The pending filter shows exactly the pending rows, each marked.
      await page.getByTestId('mapping-only-pending').getByRole('checkbox').click();
      await untilText(page, 'mapping-shown', `${pending.length} / ${list.length.toLocaleString('pt-PT')}`);
      const marks = await page.getByTestId('mapping-row').evaluateAll((rows) => rows.map((row) => row.dataset.pending));
      assert.ok(marks.length > 0 && marks.every((mark) => mark === 'true'));

      // A pending fill gets a new fill through its row's choice.
      await typeFilter(page).selectOption('FillPattern');
      const row = page.getByTestId('mapping-row').first();
      const original = (await row.getByTestId('mapping-original').textContent()).trim();
      const target = pending.find((m) => m.tipoPropriedade === 'FillPattern' && original.startsWith(m.valorOriginal));
      const choice = row.locator('select');
      await choice.focus();
      const values = await choice.evaluate((select) => [...select.options].map((option) => option.value));
      assert.ok(values.length > 3, 'the choice offers the new fills once reached for');
      await choice.selectOption(values[2]);
      await eventually(async () => {
        const stored = (await native.call('get_value_mappings')).find((m) => m.id === target.id);
        return stored.valorNovo === values[2] && !stored.needsReview;
      }, 'the chosen fill stored natively');
      assert.equal(await native.call('get_history_state').then((h) => h.undo), 'history.editMapping');
      // No longer pending, the row leaves the filtered list.
      const fills = pending.filter((m) => m.tipoPropriedade === 'FillPattern').length;
      const all = list.length.toLocaleString('pt-PT');
      await untilText(page, 'mapping-shown', `${fills - 1} / ${all}`);

      // The header's undo takes the edit back; the page is built anew, its type filter kept.
      await page.getByTestId('undo').click();
      await eventually(
        async () => (await native.call('get_value_mappings')).find((m) => m.id === target.id).valorNovo === '',
        'the edit undone natively',
      );
      const allFills = list.filter((m) => m.tipoPropriedade === 'FillPattern').length;
      await untilText(page, 'mapping-shown', `${allFills} / ${all}`);
      await page.getByTestId('mapping-only-pending').getByRole('checkbox').click();
      await untilText(page, 'mapping-shown', `${fills} / ${all}`);
    });
  });

  it('shows the stored value again when a typed value is refused', async () => {
    await onMappingPage(
      async ({ page, native }) => {
        await typeFilter(page).selectOption('Integer');
        const field = page.getByTestId('mapping-row').first().getByTestId('mapping-value');
        const stored = await field.inputValue();
        await field.fill('não é número');
        await field.press('Enter');
        await page.getByRole('alert').filter({ hasText: 'não é um valor válido para Integer' }).waitFor();
        await page.waitForFunction((want) => document.querySelector('[data-testid="mapping-value"]')?.value === want, stored);
        const integers = (await native.call('get_value_mappings')).filter((m) => m.tipoPropriedade === 'Integer');
        assert.ok(integers.every((m) => m.valorNovo !== 'não é número'));
      },
      {
        more: (native) => native.call('generate_value_mappings'),
        // The refusal is logged on purpose: the error toast's console line and the browser's
        // line for the refused request.
        pageErrors: null,
      },
    );
  });

  it('regenerates through the dialog, keeping or removing the orphans as its box says', async () => {
    await onMappingPage(
      async ({ page, native, hooks }) => {
        const before = await native.call('get_value_mappings');
        const preview = await native.call('preview_regenerate_value_mappings');
        assert.equal(preview.added.length, 0);
        assert.ok(preview.orphaned.length > 0 && preview.orphaned.every((m) => m.tipoPropriedade === 'Profile'));

        // Cancelled, nothing changes.
        await page.getByTestId('mapping-regenerate').click();
        const dialog = page.getByTestId('dialog');
        await dialog.waitFor();
        const figures = (await page.getByTestId('mapping-diff-figures').innerText()).replace(/\s+/g, ' ');
        assert.match(figures, new RegExp(`0 Novos ${preview.kept.length} Mantidos ${preview.orphaned.length} Órfãos`));
        assert.equal(await dialog.getByRole('checkbox').getAttribute('aria-checked'), 'false');
        await dialog.getByTestId('mapping-diff-cancel').click();
        await dialog.waitFor({ state: 'detached' });
        assert.equal((await native.call('get_value_mappings')).length, before.length);
        assert.notEqual(await native.call('get_history_state').then((h) => h.undo), 'history.regenerateMappings');

        // From the menu, with the box ticked: the orphans go.
        await page.getByTestId('step-welcome').click();
        await hooks.clickMenu('regenerate_mappings');
        await dialog.waitFor();
        await page.getByTestId('mapping-page').waitFor();
        await dialog.getByRole('checkbox').click();
        await dialog.getByTestId('mapping-diff-apply').click();
        const after = await eventually(async () => {
          const list = await native.call('get_value_mappings');
          return list.length === before.length - preview.orphaned.length && list;
        }, 'the orphans removed');
        const orphaned = new Set(preview.orphaned.map((m) => m.id));
        assert.ok(after.every((m) => !orphaned.has(m.id)));
        await toast(page, `${after.length} mapeamentos actualizados`).waitFor();
        assert.equal(await native.call('get_history_state').then((h) => h.undo), 'history.regenerateMappings');
      },
      {
        more: async (native) => {
          await native.call('generate_value_mappings');
          await native.call('load_properties', { path: lessProfiles });
        },
      },
    );
  });

  it('says when nothing changed, also from the menu on another page', async () => {
    await onMappingPage(
      async ({ page, hooks }) => {
        const noChanges = toast(page, 'Não há alterações a aplicar — a biblioteca não mudou.');
        await page.getByTestId('mapping-regenerate').click();
        await noChanges.waitFor();
        assert.equal(await page.getByTestId('dialog').count(), 0);
        await page.getByTestId('toasts').getByRole('button', { name: 'Fechar' }).first().click();
        await noChanges.waitFor({ state: 'detached' });

        await page.getByTestId('step-welcome').click();
        await page.getByTestId('mapping-page').waitFor({ state: 'detached' });
        await hooks.clickMenu('regenerate_mappings');
        await page.getByTestId('mapping-page').waitFor();
        await noChanges.waitFor();
        assert.equal(await page.getByTestId('dialog').count(), 0);
      },
      { more: (native) => native.call('generate_value_mappings') },
    );
  });

  it('clears the mappings and brings them back through the toast’s undo', async () => {
    await onMappingPage(
      async ({ page, native }) => {
        const count = (await native.call('get_value_mappings')).length;
        await typeFilter(page).selectOption('PenColor');
        await page.getByTestId('mapping-clear').click();
        await page.getByTestId('mapping-empty').waitFor();
        assert.equal((await native.call('get_value_mappings')).length, 0);
        const cleared = page.getByTestId('toasts').getByRole('status').filter({ hasText: 'Mapeamentos limpos' });
        await cleared.getByRole('button', { name: 'Desfazer' }).click();
        await page.getByTestId('mapping-row').first().waitFor();
        assert.equal((await native.call('get_value_mappings')).length, count);
        // The filter went back to every type with the clear.
        await untilText(page, 'mapping-shown', `${count.toLocaleString('pt-PT')} / ${count.toLocaleString('pt-PT')}`);
      },
      { more: (native) => native.call('generate_value_mappings') },
    );
  });

  for (const language of LANGUAGES) {
    it(`looks right in ${language.name}, at the default and the smallest window size`, async () => {
      for (const [size, viewport] of [
        ['1200', { width: 1200, height: 800 }],
        ['900', { width: 900, height: 600 }],
      ]) {
        await onMappingPage(
          async ({ page }) => {
            await page.getByTestId('mapping-row').first().waitFor();
            await typeFilter(page).selectOption('PenColor');
            await page.getByTestId('mapping-row').first().waitFor();
            await screenshot(page, `mapping-page-${language.name}-${size}`);
            await page.getByTestId('mapping-regenerate').click();
            await page.getByTestId('mapping-diff-orphans').waitFor();
            await page.waitForTimeout(300);
            await screenshot(page, `mapping-dialog-${language.name}-${size}`);
          },
          {
            locale: language.locale,
            viewport,
            more: async (native) => {
              await native.call('generate_value_mappings');
              await native.call('load_properties', { path: lessProfiles });
            },
          },
        );
      }
    });
  }
});

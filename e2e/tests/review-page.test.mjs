// The attribute review page against the real native side: pens moved by drag, by the move-to
// field and by a pasted list and edited, stored natively and exported; attributes renumbered,
// renamed, duplicated and edited field by field; the page's own undo and redo in the header and
// through the keyboard, apart from the change history; the propagation toast; the property
// types without a family; and screenshots of both tabs in both languages at both window sizes.

import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../support/browser.mjs';
import { delvaBinary } from '../support/delva.mjs';
import { untilText, withMainPage } from '../support/main_page.mjs';
import { eventually } from '../support/hooks.mjs';
import { drag } from '../support/pointer.mjs';

delvaBinary();

const here = dirname(fileURLToPath(import.meta.url));
const fixtures = resolve(here, '../../tests/fixtures/attributes');
const SAMPLE = join(fixtures, 'revision_sample.xml');
const LOGS = resolve(here, '../../build-logs');

const LANGUAGES = [
  { name: 'pt', locale: 'pt-PT' },
  { name: 'en', locale: 'en-US' },
];
const SIZES = [
  { width: 1200, height: 800 },
  { width: 900, height: 600 },
];

/** Each pen of the first pen table of an attribute XML text: "index width description". */
function pensOf(xml) {
  const table = xml.slice(xml.indexOf('<PenTable'), xml.indexOf('</PenTable>'));
  return [
    ...table.matchAll(
      /<Pen>\s*<Index>(\d+)<\/Index>\s*<Width>([^<]*)<\/Width>[\s\S]*?<Description>([^<]*)<\/Description>/g,
    ),
  ].map((m) => `${m[1]} ${m[2]} ${m[3]}`);
}

/** One attribute file holding the sample's pen table and every attribute of the field fixtures. */
function fieldsLibrary(folder) {
  const sample = readFileSync(SAMPLE, 'utf8');
  const pens = sample.slice(
    sample.indexOf('<Attributes Type="Stifte">'),
    sample.indexOf('</Attributes>') + '</Attributes>'.length,
  );
  const parts = readdirSync(join(fixtures, 'fields'))
    .filter((name) => name.endsWith('.xml'))
    .sort()
    .map(
      (name, i) =>
        `<Attributes Type="${name}"><RefID>${i + 2}</RefID>\n${readFileSync(join(fixtures, 'fields', name), 'utf8')}\n</Attributes>`,
    );
  const head = sample.slice(0, sample.indexOf('<RegisteredAttributes>') + '<RegisteredAttributes>'.length);
  const path = join(folder, 'campos.xml');
  writeFileSync(path, `${head}\n${pens}\n${parts.join('\n')}\n</RegisteredAttributes>\n</AttributeFile>\n`);
  return path;
}

/** The sample with forty more fills, 4 to 43: more rows than the table shows at once. */
function manyFillsLibrary(folder) {
  const sample = readFileSync(SAMPLE, 'utf8');
  const fill = (i) =>
    `<Fill Idx="${i}" Name="Trama ${i}"><OdbObj Mv="2" Sv="0"><OdbRef><guid>B3000000-0000-4000-8000-${String(i).padStart(12, '0')}</guid></OdbRef></OdbObj>` +
    `<Name>Trama ${i}</Name><Index>${i}</Index><Flags>ScaledFill</Flags></Fill>`;
  const at = sample.indexOf('</Fill>', sample.indexOf('Name="Tijolo"')) + '</Fill>'.length;
  const fills = Array.from({ length: 40 }, (_, k) => fill(k + 4)).join('\n');
  const path = join(folder, 'tramas.xml');
  writeFileSync(path, `${sample.slice(0, at)}\n${fills}${sample.slice(at)}`);
  return path;
}

/** Resolves once the input shows `value`. */
const untilValue = (input, value) =>
  eventually(async () => (await input.inputValue()) === value, `the value ${value}`);

const cell = (page, position) => page.locator(`[data-position="${position}"]`);

describe('the attribute review page', { timeout: 240_000 }, () => {
  let browser;

  before(async () => {
    browser = await launchChromium();
  });

  after(async () => {
    await browser?.close();
  });

  /** The review page of a fresh delva whose new side holds `file`. */
  function onReview(
    body,
    { file = SAMPLE, locale = 'pt-PT', viewport = SIZES[0], prepare = async () => {}, ...rest } = {},
  ) {
    return withMainPage(
      browser,
      async ({ page, native, delva }) => {
        await page.locator('#delva-splash').waitFor({ state: 'detached', timeout: 5_000 });
        await page.getByTestId('step-attribute-review').click();
        await page.getByTestId('families').waitFor();
        await body({ page, native, delva });
      },
      {
        context: { locale, viewport },
        prepare: async (native) => {
          await native.call('load_attributes', { path: file, isOriginal: false });
          await prepare(native);
        },
        ...rest,
      },
    );
  }

  it('moves pens by drag, by the move-to field and by a pasted list, edits one, and exports them', async () => {
    await onReview(async ({ page, native, delva }) => {
      const slotsNow = async () => (await native.call('get_pen_revision')).slots;
      const untilSlots = (check, what) => eventually(async () => check(await slotsNow()), what);

      // Pen 3 dragged onto position 5: the two exchange.
      await drag(page, cell(page, 3), cell(page, 5));
      await untilSlots((s) => s[2] === 5 && s[4] === 3, 'the dragged exchange');
      await untilText(page, 'pen-moves', '3 → 55 → 3');
      assert.equal(await cell(page, 5).getAttribute('aria-label'), 'Posição 5, caneta 3, 0.30 mm, Azul');

      // Position 1 moved to 23 through the field.
      await cell(page, 1).click();
      await page.getByTestId('pen-move-to').fill('23');
      await page.getByTestId('pen-move-to').press('Enter');
      await untilSlots((s) => s[0] === 23 && s[22] === 1, 'the move-to exchange');

      // A pasted list, each line an exchange with the pen at the position: pen 7 goes to 23 (whose
      // pen 1 goes to 7), then pen 23 goes to 7 (whose pen 1 goes back to 23's place, 1).
      await page.locator('#pen-list').fill('7 → 23\n23 -> 7\nsete');
      await page.getByRole('button', { name: 'Aplicar lista' }).click();
      await untilText(page, 'pen-message', '2 movimentos aplicados; linhas não reconhecidas: sete');
      await untilSlots((s) => s[0] === 1 && s[6] === 23 && s[22] === 7, 'the listed exchanges');

      // Pen 5, now at position 3, gets a width of its own.
      await cell(page, 3).click();
      const width = page.getByTestId('pen-editor').getByRole('spinbutton');
      await width.fill('0.7');
      await width.press('Enter');
      await eventually(
        async () =>
          JSON.stringify((await native.call('get_pen_revision')).edits) ===
          JSON.stringify([{ table: 1, pen: 5, width: 0.7, color: null, description: null }]),
        'the pen edit',
      );

      const target = join(delva.home, 'Exportado.xml');
      await native.call('export_attribute_xml', { path: target, scope: 'changes' });
      assert.deepEqual(pensOf(readFileSync(target, 'utf8')), ['1 0.1 Preta', '3 0.7 Verde', '5 0.3 Azul']);
    });
  });

  it('renumbers, renames, duplicates and edits attributes, undone and redone on the page and exported', async () => {
    await onReview(async ({ page, native, delva }) => {
      const revision = () => native.call('get_attribute_revision');
      const edits = async () =>
        (await revision()).edits.map((e) => `${e.original}>${e.index} ${e.name}`).sort();
      const untilEdits = (want, what) =>
        eventually(async () => JSON.stringify(await edits()) === JSON.stringify(want), what);
      const toasts = page.getByTestId('toasts');
      await page.locator('[data-family="Fills"]').click();
      const rows = page.getByTestId('attribute-row');

      // Fill 2 takes index 3: the two exchange, and the rows follow their indices.
      const first = rows.nth(0).getByRole('spinbutton');
      await first.fill('3');
      await first.press('Enter');
      await untilEdits(['2>3 Betão', '3>2 Tijolo'], 'the exchange');
      await untilValue(rows.nth(0).getByRole('textbox'), 'Tijolo');

      // A name taken but for its case is refused on the page and the field shows the name again.
      const name = rows.nth(0).getByRole('textbox');
      await name.fill('BETÃO');
      await name.press('Enter');
      await toasts.getByText('Já existe um atributo com este nome').waitFor();
      assert.equal(await name.inputValue(), 'Tijolo');
      await name.fill('Tijolo maciço');
      await name.press('Enter');
      await untilEdits(['2>3 Betão', '3>2 Tijolo maciço'], 'the rename');

      // A field of Tijolo: its use as a section fill.
      await rows.nth(0).click();
      await page.getByTestId('detail-panel').getByRole('checkbox', { name: 'Tramas de corte' }).click();
      await eventually(
        async () =>
          JSON.stringify((await revision()).fields) ===
          JSON.stringify([{ kind: 'Fills', original: 3, key: 'Flags#0', value: 'ScaledFill|SectionFill' }]),
        'the field edit',
      );

      // Betão duplicated: the copy is made at the next free index and selected.
      await rows.nth(1).click();
      await page.getByTestId('detail-panel').getByRole('button', { name: 'Duplicar' }).click();
      await toasts.getByText('Criado «Betão (cópia)» com o índice 4').waitFor();
      const created = (await revision()).created;
      assert.deepEqual(
        created.map((c) => [c.source, c.index, c.name, c.fields.length]),
        [[2, 4, 'Betão (cópia)', 0]],
      );
      await page.getByTestId('detail-panel').getByText('Criado no Delva').waitFor();

      // The page's undo, in the header and with the keyboard; the change history is not touched.
      const history = await native.call('get_history_state');
      await untilText(page, 'undo', 'Desfazer «Alteração aos atributos»');
      await page.getByTestId('undo').click();
      await eventually(async () => (await revision()).created.length === 0, 'the duplicate undone');
      await page.locator('body').click({ position: { x: 5, y: 5 } });
      await page.keyboard.press('Control+z');
      await eventually(async () => (await revision()).fields.length === 0, 'the field edit undone');
      await untilText(page, 'redo', 'Refazer «Alteração aos atributos»');
      await page.keyboard.press('Control+y');
      await page.keyboard.press('Control+y');
      await eventually(
        async () => (await revision()).created.length === 1 && (await revision()).fields.length === 1,
        'both redone',
      );
      assert.deepEqual(await native.call('get_history_state'), history);

      const target = join(delva.home, 'Exportado.xml');
      await native.call('export_attribute_xml', { path: target, scope: 'changes' });
      const xml = readFileSync(target, 'utf8');
      const fills = [
        ...xml.matchAll(/<Fill Idx="(\d+)" Name="([^"]*)">[\s\S]*?<Flags>([^<]*)<\/Flags>/g),
      ].map((m) => `${m[1]} ${m[2]} ${m[3]}`);
      assert.deepEqual(fills.sort(), [
        '2 Tijolo maciço ScaledFill|SectionFill',
        '3 Betão ScaledFill',
        '4 Betão (cópia) ScaledFill',
      ]);
    });
  });

  it('keeps the focus on a renumbered fill that the table sorts far away, with no warning of the page', async () => {
    const work = mkdtempSync(join(tmpdir(), 'delva-e2e-review-fills-'));
    try {
      await onReview(
        async ({ page, native }) => {
          await page.locator('[data-family="Fills"]').click();
          const rows = page.getByTestId('attribute-row');
          const focused = () =>
            page.evaluate(() => {
              const active = document.activeElement;
              const row = active?.closest('[data-testid="attribute-row"]');
              return `${row?.dataset.index} ${active?.getAttribute('aria-label')}`;
            });

          // Tijolo, fill 3, becomes fill 60, the last row: its index field keeps the focus.
          const index = rows.nth(1).getByRole('spinbutton');
          await index.fill('60');
          await index.press('Enter');
          await eventually(async () => (await focused()) === '60 Índice', 'the focus on fill 60');
          // Tab goes on to its name, which takes the typing.
          await page.keyboard.press('Tab');
          await page.keyboard.press('End');
          await page.keyboard.type(' maciço');
          await page.keyboard.press('Enter');
          await eventually(
            async () =>
              (await native.call('get_attribute_revision')).edits.some(
                (e) => e.original === 3 && e.index === 60 && e.name === 'Tijolo maciço',
              ),
            'the renumbered fill renamed',
          );
          assert.equal(await focused(), '60 Nome');
        },
        { file: manyFillsLibrary(work) },
      );
    } finally {
      rmSync(work, { recursive: true, force: true });
    }
  });

  it('leaves the change history to its own undo, which empties the page’s stacks', async () => {
    await onReview(
      async ({ page, native }) => {
        await page.locator('[data-family="Fills"]').click();
        const name = page.getByTestId('attribute-row').nth(0).getByRole('textbox');
        await name.fill('Betão armado');
        await name.press('Enter');
        await untilText(page, 'undo', 'Desfazer «Alteração aos atributos»');
        // Another step: the page's undo goes with the page.
        await page.getByTestId('step-welcome').click();
        await untilText(page, 'undo', 'Desfazer «Limpar tudo»');
        await page.getByTestId('step-attribute-review').click();
        await page.locator('[data-family="Fills"]').click();
        await untilText(page, 'undo', 'Desfazer «Alteração aos atributos»');
        // On the pens tab the page has nothing to undo: the header offers the change history.
        await page.locator('[data-family="pens"]').click();
        await untilText(page, 'undo', 'Desfazer «Limpar tudo»');
        const shown = await page.getByTestId('review-page').elementHandle();
        await page.keyboard.press('Control+z');
        await eventually(
          async () => (await native.call('get_attribute_revision')).edits.length === 0,
          'the history undo',
        );
        // The page is built anew after a move of the change history.
        await page.waitForFunction((element) => !element.isConnected, shown);
        await page.getByTestId('families').waitFor();
        await page.locator('[data-family="Fills"]').click();
        await untilValue(page.getByTestId('attribute-row').nth(0).getByRole('textbox'), 'Betão');
        assert.equal(await page.getByTestId('undo').isDisabled(), true);
        assert.equal(
          await page.getByTestId('attribute-table').getByRole('button', { name: 'Desfazer' }).isDisabled(),
          true,
        );
      },
      { prepare: (native) => native.call('checkpoint', { label: 'history.clearAll' }) },
    );
  });

  it('tells what a renumbering carried into the mappings, and lets a property type be given a family', async () => {
    const work = mkdtempSync(join(tmpdir(), 'delva-e2e-review-'));
    const properties = join(work, 'propriedades.json');
    writeFileSync(
      properties,
      JSON.stringify([
        { meaning: 'Parede/trama', type: 'FillPattern', value: 2 },
        { meaning: 'Parede/estilo', type: 'Estilo', value: 'x' },
        { meaning: 'Parede/altura', type: 'Length', value: 2.5 },
      ]),
    );
    try {
      await onReview(
        async ({ page, native }) => {
          const box = page.getByTestId('unknown-types');
          await box.getByText('Estilo').waitFor();
          assert.equal(await box.getByRole('combobox').count(), 1);
          await box.getByRole('combobox').selectOption('Fills');
          await eventually(
            async () =>
              (await native.call('get_type_mappings')).find((m) => m.tipoPropriedade === 'Estilo')
                ?.tipoAtributo === 'Fills',
            'the chosen family',
          );

          await page.locator('[data-family="Fills"]').click();
          const index = page.getByTestId('attribute-row').nth(0).getByRole('spinbutton');
          await index.fill('7');
          await index.press('Enter');
          await page
            .getByTestId('toasts')
            .getByText('Levado aos passos seguintes: 1 valores e 0 substituições')
            .waitFor();
          const mapped = await native.call('get_value_mappings');
          assert.deepEqual(
            mapped.filter((m) => m.tipoPropriedade === 'FillPattern').map((m) => m.valorNovo),
            ['7'],
          );
        },
        {
          prepare: async (native) => {
            await native.call('load_properties', { path: properties });
            await native.call('generate_value_mappings');
          },
        },
      );
    } finally {
      rmSync(work, { recursive: true, force: true });
    }
  });

  it('shows and edits the fields of every kind of the field fixtures', async () => {
    const work = mkdtempSync(join(tmpdir(), 'delva-e2e-review-fields-'));
    try {
      await onReview(
        async ({ page, native }) => {
          const families = await page
            .locator('[data-family]')
            .evaluateAll((list) => list.map((b) => b.dataset.family));
          assert.deepEqual(families, [
            'pens',
            'Layers',
            'LayerCombinations',
            'LineTypes',
            'Fills',
            'Surfaces',
            'BuildingMaterials',
            'Composites',
            'Profiles',
            'ZoneCategories',
            'MepSystems',
            'OperationProfiles',
          ]);
          for (const family of families.slice(1)) {
            await page.locator(`[data-family="${family}"]`).click();
            await page.getByTestId('attribute-row').first().click();
            await page.getByTestId('field-groups').waitFor();
          }
          await page.locator('[data-family="BuildingMaterials"]').click();
          await page.getByTestId('attribute-row').first().click();
          const density = page.getByRole('spinbutton', { name: 'Densidade (kg/m³)' });
          await density.fill('1950.5');
          await density.press('Enter');
          await eventually(
            async () =>
              (await native.call('get_attribute_revision')).fields.some(
                (f) => f.kind === 'BuildingMaterials' && f.key === 'Density#0' && f.value === '1950.5',
              ),
            'the density edit',
          );
          // The panel reads the fields again from the stored revision.
          await eventually(async () => (await density.inputValue()) === '1950.5', 'the density shown');
        },
        { file: fieldsLibrary(work) },
      );
    } finally {
      rmSync(work, { recursive: true, force: true });
    }
  });

  for (const language of LANGUAGES) {
    for (const size of SIZES) {
      it(`is drawn in ${language.name} at ${size.width} x ${size.height}`, async () => {
        const work = mkdtempSync(join(tmpdir(), 'delva-e2e-review-shots-'));
        const shot = (name) =>
          page.screenshot({ path: join(LOGS, `review-${name}-${language.name}-${size.width}.png`) });
        let page;
        try {
          await onReview(
            async (opened) => {
              page = opened.page;
              mkdirSync(LOGS, { recursive: true });
              // Two pens exchanged and one chosen, the pointer over a moved one.
              await drag(page, cell(page, 3), cell(page, 5));
              await page.getByTestId('pen-moves').waitFor();
              await cell(page, 1).click();
              await cell(page, 5).hover();
              await shot('pens');
              for (const family of ['Surfaces', 'BuildingMaterials', 'LayerCombinations', 'Profiles']) {
                await page.locator(`[data-family="${family}"]`).click();
                await page.getByTestId('attribute-row').first().click();
                await page.getByTestId('field-groups').waitFor();
                await shot(family);
              }
            },
            { locale: language.locale, viewport: size, file: fieldsLibrary(work) },
          );
        } finally {
          rmSync(work, { recursive: true, force: true });
        }
      });
    }
  }
});

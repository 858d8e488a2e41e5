import { cleanup, render } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { page, userEvent } from 'vitest/browser';
import { setTransport } from '$lib/api/host';
import type { AttributeExportPlan, ExportPlanItem, ZoneStampPlan } from '$lib/api/records';
import { notifications, resetStores } from '$lib/stores';
import { installFakeNative } from '$lib/testing/fake_native';
import ExportPage from './ExportPage.svelte';
import XmlExportSheet from './XmlExportSheet.svelte';

const CANDIDATES = [
  { file: 'AddPars/Zone - Arrumos.xml', label: 'Arrumos' },
  { file: 'AddPars/Zone - Escritórios - Carimbo.xml', label: 'Escritórios - Carimbo' },
];
const zone = (file: string, name: string, candidates = CANDIDATES): ZoneStampPlan => ({
  index: 2,
  name,
  file,
  stamp: 'Carimbo.gsm',
  candidates,
  suggested: candidates.length > 0 ? candidates[1].file : null,
});
const item = (
  index: number,
  reason: ExportPlanItem['reason'],
  action: ExportPlanItem['action'] = 'replace',
): ExportPlanItem => ({
  kind: 'Layers',
  index,
  name: `Layer ${index}`,
  action,
  reason,
});
const plan = (
  zoneStamps: ZoneStampPlan[],
  items: ExportPlanItem[] = [item(40, 'edited', 'append')],
): AttributeExportPlan => ({
  items,
  leftBehind: [{ kind: 'PenTables', index: 7, name: 'Antiga' }],
  warnings: ['Surfaces 21 «Pedra» refere Fills 99 que não existe'],
  zoneStamps,
});

function sheet(
  props: Partial<{ plan: AttributeExportPlan; scope: 'changes' | 'all'; hasChanges: boolean }> = {},
) {
  const onsave = vi.fn();
  const onscope = vi.fn();
  const onclose = vi.fn();
  const view = render(XmlExportSheet, {
    plan: plan([zone('AddPars/Office.xml', 'Escritórios')]),
    scope: 'changes',
    hasChanges: true,
    saving: false,
    onsave,
    onscope,
    onclose,
    ...props,
  });
  return { ...view, onsave, onscope, onclose };
}

const save = () => page.getByTestId('xml-save');
const zoneChoice = (name: string) => page.getByRole('combobox', { name });

describe('the XML export sheet', () => {
  test('presets the suggested stamp and sends the choices on save', async () => {
    const { onsave } = sheet();
    await expect.element(zoneChoice('Escritórios')).toHaveValue('AddPars/Zone - Escritórios - Carimbo.xml');
    const labels = [...document.querySelectorAll('[data-testid="zone-stamps"] option')].map(
      (o) => o.textContent,
    );
    expect(labels).toEqual(['Escolher zona…', 'Arrumos', 'Escritórios - Carimbo · sugerida']);
    await save().click();
    expect(onsave).toHaveBeenCalledWith({ 'AddPars/Office.xml': 'AddPars/Zone - Escritórios - Carimbo.xml' });
  });

  test('blocks the save while a zone has no stamp, with the reason as tooltip', async () => {
    const { onsave } = sheet();
    await userEvent.selectOptions(zoneChoice('Escritórios'), '');
    await expect.element(save()).toBeDisabled();
    await expect.element(save()).toHaveAttribute('title', 'Escolha o selo de cada categoria de zona');
    expect(onsave).not.toHaveBeenCalled();
    await userEvent.selectOptions(zoneChoice('Escritórios'), 'AddPars/Zone - Arrumos.xml');
    await expect.element(save()).toBeEnabled();
  });

  test('keeps the choices across a change of scope and presets the rows that appear', async () => {
    const { rerender, onscope, onsave } = sheet();
    await userEvent.selectOptions(zoneChoice('Escritórios'), 'AddPars/Zone - Arrumos.xml');
    await page.getByRole('radio', { name: 'Todos os atributos' }).click();
    expect(onscope).toHaveBeenCalledWith('all');

    await rerender({
      scope: 'all',
      plan: plan(
        [zone('AddPars/Office.xml', 'Escritórios'), zone('AddPars/Store.xml', 'Arrumos')],
        [item(1, 'unchanged'), item(40, 'edited', 'append')],
      ),
    });
    await expect.element(page.getByTestId('xml-scope-hint')).toHaveTextContent('também os que não mudaram');
    await expect.element(zoneChoice('Escritórios')).toHaveValue('AddPars/Zone - Arrumos.xml');
    await expect.element(zoneChoice('Arrumos')).toHaveValue('AddPars/Zone - Escritórios - Carimbo.xml');
    await expect.element(page.getByTestId('unchanged-count')).toHaveTextContent('1 atributos sem alteração');
    expect(document.querySelectorAll('[data-testid="plan-item"]')).toHaveLength(1);

    await rerender({ scope: 'changes', plan: plan([zone('AddPars/Office.xml', 'Escritórios')]) });
    await save().click();
    expect(onsave).toHaveBeenCalledWith({ 'AddPars/Office.xml': 'AddPars/Zone - Arrumos.xml' });
  });

  test('has no selectors and never saves when the source folder offers no zone file', async () => {
    sheet({ plan: plan([zone('AddPars/Zone Stamp.xml', 'Escritórios', [])]) });
    await expect
      .element(page.getByTestId('zone-stamps'))
      .toHaveTextContent('a pasta AddPars junto do XML de origem não tem nenhum');
    expect(document.querySelector('[data-testid="zone-stamps"] select')).toBeNull();
    await expect.element(save()).toBeDisabled();
  });

  test('shows only every attribute, without the scope switch, when nothing changed', async () => {
    sheet({
      scope: 'all',
      hasChanges: false,
      plan: plan([], [item(1, 'unchanged'), item(2, 'unchanged', 'append')]),
    });
    await expect
      .element(page.getByTestId('xml-scope-hint'))
      .toHaveTextContent('o XML leva todos os atributos');
    expect(document.querySelector('[role="radiogroup"]')).toBeNull();
    const figures = page.getByTestId('xml-figures');
    await expect.element(figures).toHaveTextContent('2 Atributos 1 Substituem 1 Acrescentam');
    await expect.element(page.getByTestId('unchanged-count')).toHaveTextContent('2 atributos');
  });

  test('lists what to delete afterwards and the warnings as text', async () => {
    sheet({ plan: { ...plan([]), warnings: ['<b>não</b> é HTML'] } });
    await expect.element(page.getByTestId('left-behind')).toHaveTextContent('Canetas 7 · Antiga');
    await expect.element(page.getByTestId('export-warnings')).toHaveTextContent('<b>não</b> é HTML');
    expect(document.querySelector('[data-testid="export-warnings"] b')).toBeNull();
    await expect.element(page.getByTestId('plan-item')).toHaveTextContent('Layer 40');
  });

  test('closes through cancel only by telling the page', async () => {
    const { onclose } = sheet();
    await page.getByRole('button', { name: 'Cancelar' }).click();
    expect(onclose).toHaveBeenCalledTimes(1);
  });
});

describe('the XML export sheet as the export page opens it', () => {
  afterEach(() => {
    cleanup();
    setTransport(null);
    notifications.clear();
    resetStores();
  });

  // A native side whose plan of the changes is `changes` and whose plan of every attribute fails.
  function native(changes: AttributeExportPlan) {
    const fake = installFakeNative();
    fake.handle('get_granular_summary', () => ({
      favoritesCount: 0,
      manualCount: 0,
      totalEntries: 0,
      groups: [],
    }));
    fake.handle('preview_attribute_export', ({ scope }) => {
      if (scope === 'all') throw 'O XML novo deixou de se poder ler';
      return changes;
    });
    fake.handle('export_attribute_xml', () => changes);
    return fake;
  }

  const scopeChosen = () =>
    [...document.querySelectorAll('[role="radio"][aria-checked="true"]')].map((r) => r.textContent?.trim());

  test('shows the scope in force when every attribute cannot be previewed, and saves that scope', async () => {
    const changes = plan([], [item(40, 'edited', 'append')]);
    const fake = native(changes);
    fake.handle('host:dialog_save', () => '/tmp/Atributos-Delva.xml');
    render(ExportPage);
    await userEvent.click(page.getByTestId('xml-open-button'));
    await expect.element(page.getByTestId('xml-sheet')).toBeVisible();
    expect(scopeChosen()).toEqual(['Só as alterações']);

    await userEvent.click(page.getByRole('radio', { name: 'Todos os atributos' }));
    await expect
      .poll(() => get(notifications).map((n) => n.message))
      .toEqual(['Erro: O XML novo deixou de se poder ler']);
    expect(scopeChosen()).toEqual(['Só as alterações']);
    expect(document.querySelector('[data-testid="xml-scope-hint"]')).toBeNull();

    await userEvent.click(save());
    await expect.poll(() => fake.argsOf('export_attribute_xml')).toHaveLength(1);
    expect(fake.argsOf('host:dialog_save')[0]).toMatchObject({ defaultPath: 'Atributos-Delva.xml' });
    expect(fake.argsOf('export_attribute_xml')[0]).toMatchObject({
      path: '/tmp/Atributos-Delva.xml',
      scope: 'changes',
    });
  });

  test('turns the save button busy only once a file is chosen', async () => {
    const fake = native(plan([], [item(40, 'edited', 'append')]));
    fake.handle('host:dialog_save', () => '/tmp/A.xml');
    render(ExportPage);
    await userEvent.click(page.getByTestId('xml-open-button'));
    await expect.element(save()).toBeEnabled();

    // The save dialog open: the button stays as it was, and a second press asks for nothing more.
    const answer = fake.hold('host:dialog_save');
    await userEvent.click(save());
    await expect.poll(() => fake.argsOf('host:dialog_save')).toHaveLength(1);
    await expect.element(save()).not.toHaveAttribute('aria-busy');
    await expect.element(save()).toBeEnabled();
    await userEvent.click(save());
    expect(fake.argsOf('host:dialog_save')).toHaveLength(1);

    // A file chosen: busy while it is written.
    const written = fake.hold('export_attribute_xml');
    answer();
    await expect.element(save()).toHaveAttribute('aria-busy', 'true');
    written();
    await expect.poll(() => document.querySelector('[data-testid="xml-sheet"]')).toBeNull();
    expect(fake.argsOf('export_attribute_xml')).toHaveLength(1);
  });
});

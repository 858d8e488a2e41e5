import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, test, vi } from 'vitest';
import type { ImportReport, PenTableInfo } from '$lib/api/records';
import { attributeRow, importReport } from '$lib/testing/fake_native';
import AttributePanel from './AttributePanel.svelte';
import ConsistencyBanner from './ConsistencyBanner.svelte';
import DefaultsRow from './DefaultsRow.svelte';
import ImportReportBox from './ImportReportBox.svelte';
import PropertiesPanel from './PropertiesPanel.svelte';

/** A reload that added, removed and changed one row each. */
function report(changes: Partial<ImportReport> = {}): ImportReport {
  return importReport({
    added: [{ type: 'Layers', index: '4', description: 'Novo' }],
    removed: [{ type: 'Layers', index: '3', description: 'Cotas' }],
    changed: [
      { type: 'Pens', index: '2', oldDescription: 'Vermelha', newDescription: 'Azul', colorChanged: true },
    ],
    ...changes,
  });
}

function reportProps(changes: Partial<ImportReport> = {}) {
  return {
    report: report(changes),
    onclose: vi.fn(),
    onrestart: vi.fn(),
    onreviewvalues: vi.fn(),
    onreviewtypes: vi.fn(),
  };
}

describe('import report box', () => {
  test('lists the counts and the changed and removed rows, not the added ones', async () => {
    render(ImportReportBox, reportProps());
    expect(screen.getByTestId('import-report-counts').textContent?.replace(/\s+/g, ' ').trim()).toBe(
      'Adicionados: 1 Alterados: 1 Removidos: 1',
    );
    const rows = () => within(screen.getByTestId('import-report-rows')).queryAllByRole('listitem');
    await expect
      .poll(() => rows().map((row) => row.textContent?.trim()))
      .toEqual(['Pens 2: Vermelha → Azul ⬤', '− Layers 3 | Cotas']);
    expect(rows()[0].querySelector('[title]')?.getAttribute('title')).toBe('Pens 2');
    expect(screen.queryByText(/Novo/)).toBeNull();
    expect(screen.queryByRole('button', { name: 'Recomeçar a partir destes atributos' })).toBeNull();
  });

  test('offers the follow-up of a reload: restart always, the value review only with values to review', async () => {
    const user = userEvent.setup();
    const props = reportProps({
      valuesFollowed: 3,
      valuesToReview: 1,
      revisionDropped: 2,
      granularToReview: 4,
    });
    render(ImportReportBox, props);
    expect(screen.getByTestId('import-report-followed').textContent?.trim()).toBe(
      'A revisão e os valores escolhidos seguiram os atributos. Com índice novo: 3 · a rever: 1 · edições da revisão perdidas: 2.',
    );
    screen.getByText('4 substituições apontam para atributos que deixaram de existir: reveja-as.');
    await user.click(screen.getByRole('button', { name: 'Recomeçar a partir destes atributos' }));
    await user.click(screen.getByRole('button', { name: 'Rever valores' }));
    await user.click(screen.getByRole('button', { name: 'Fechar' }));
    expect([props.onrestart, props.onreviewvalues, props.onclose].map((f) => f.mock.calls.length)).toEqual([
      1, 1, 1,
    ]);
  });

  test('warns of orphans with both reviews', async () => {
    const user = userEvent.setup();
    const props = reportProps({ orphanedGranularCount: 2 });
    render(ImportReportBox, props);
    screen.getByTestId('import-report-orphans');
    await user.click(screen.getByRole('button', { name: 'Rever tipos' }));
    expect(props.onreviewtypes).toHaveBeenCalledOnce();
    expect(screen.queryByTestId('import-report-followed')).toBeNull();
  });
});

describe('consistency banner', () => {
  test('names the orphans and shows the clean-up running', async () => {
    const report = {
      orphanedGranularCount: 3,
      orphanedGranularMeanings: ['a', 'a', 'b'],
      orphanedValueMappingTypes: ['Pen', 'Fill'],
      isConsistent: false,
    };
    const oncleanup = vi.fn();
    const { rerender } = render(ConsistencyBanner, { report, busy: false, oncleanup });
    screen.getByText('3 substituições de propriedades que deixaram de existir');
    screen.getByText('Mapeamentos de tipos que deixaram de existir: Pen, Fill');
    await userEvent.setup().click(screen.getByRole('button', { name: 'Remover órfãos' }));
    expect(oncleanup).toHaveBeenCalledOnce();
    await rerender({ report, busy: true, oncleanup });
    expect(screen.getByRole('button', { name: 'A carregar…' }).hasAttribute('disabled')).toBe(true);
  });
});

const tables: PenTableInfo[] = [
  { index: 1, name: 'Escritório', penCount: 3, selected: false },
  { index: 2, name: 'Impressão', penCount: 3, selected: true },
];

function panelProps(changes: Record<string, unknown> = {}) {
  return {
    side: 'new' as const,
    rows: [],
    penTables: [],
    highlighted: false,
    onload: vi.fn(),
    onclear: vi.fn(),
    onpentable: vi.fn(),
    ...changes,
  };
}

describe('attribute panel', () => {
  test('without rows: the empty texts, the load button by its side, no clear and no pen set', async () => {
    const props = panelProps({ penTables: [tables[0]] });
    const { container } = render(AttributePanel, props);
    screen.getByText('Nenhum atributo carregado');
    screen.getByText('Arraste um XML do Gestor de Atributos para aqui');
    expect(screen.queryByRole('button', { name: 'Limpar' })).toBeNull();
    expect(screen.queryByRole('combobox')).toBeNull();
    await userEvent.setup().click(screen.getByRole('button', { name: 'Carregar atributos novos (XML)' }));
    expect(props.onload).toHaveBeenCalledOnce();
    const panel = container.querySelector('[data-drop-panel]');
    expect(panel?.getAttribute('data-drop-panel')).toBe('new');
    expect(screen.getByTestId('count-new').textContent?.trim()).toBe('0');
  });

  test('with rows and two pen tables: the count, clear, and the choice of the marked table', async () => {
    const user = userEvent.setup();
    const props = panelProps({
      side: 'original',
      rows: [attributeRow('Pens', '1', 'Preta'), attributeRow('Pens', '2', 'Vermelha')],
      penTables: tables,
      highlighted: true,
    });
    // A panel takes the height its grid cell gives it.
    const cell = document.body.appendChild(document.createElement('div'));
    cell.style.cssText = 'display: grid; height: 400px; width: 360px';
    const { container } = render(AttributePanel, { props, target: cell });
    expect(screen.getByTestId('count-original').textContent?.trim()).toBe('2');
    await expect
      .poll(() =>
        screen.queryAllByTestId('attribute-row').map((row) => row.textContent?.replace(/\s+/g, ' ').trim()),
      )
      .toEqual(['1 Preta Pens', '2 Vermelha Pens']);
    const choice = screen.getByRole<HTMLSelectElement>('combobox', { name: 'Tabela de canetas' });
    expect(choice.value).toBe('2');
    expect([...choice.options].map((o) => o.textContent)).toEqual(['1 · Escritório', '2 · Impressão']);
    await user.selectOptions(choice, '1');
    expect(props.onpentable).toHaveBeenCalledWith('1');
    await user.click(screen.getByRole('button', { name: 'Limpar' }));
    expect(props.onclear).toHaveBeenCalledOnce();
    expect(container.querySelector('[data-drop-panel="original"]')?.getAttribute('data-highlighted')).toBe(
      'true',
    );
  });
});

describe('properties panel', () => {
  const props = (count: number, path: string | null) => ({
    count,
    types: count
      ? [
          { type: 'PenColor', count: 2 },
          { type: 'String', count: 1 },
        ]
      : [],
    path,
    highlighted: false,
    onload: vi.fn(),
    onclear: vi.fn(),
  });

  test('offers loading when empty, and clearing once loaded, with the types and the file', () => {
    const { unmount } = render(PropertiesPanel, props(0, null));
    screen.getByRole('button', { name: 'Carregar propriedades (JSON)' });
    screen.getByText('Nenhuma propriedade carregada');
    expect(screen.queryByTestId('properties-file')).toBeNull();
    unmount();
    render(PropertiesPanel, props(3, 'C:\\Bibliotecas\\props <b>.json'));
    expect(screen.queryByRole('button', { name: 'Carregar propriedades (JSON)' })).toBeNull();
    screen.getByRole('button', { name: 'Limpar' });
    const rows = within(screen.getByTestId('property-types')).getAllByRole('listitem');
    expect(rows.map((row) => row.textContent?.replace(/\s+/g, ' ').trim())).toEqual([
      'PenColor 2',
      'String 1',
    ]);
    const file = screen.getByTestId('properties-file');
    expect(file.textContent).toBe('props <b>.json');
    expect(file.getAttribute('title')).toBe('C:\\Bibliotecas\\props <b>.json');
  });
});

describe('defaults row', () => {
  test('shows what is saved with its date, and save only when the side has a pen table', async () => {
    const handlers = { onsave: vi.fn(), onload: vi.fn(), onforget: vi.fn() };
    const { rerender } = render(DefaultsRow, { defaults: null, canSave: false, ...handlers });
    screen.getByText('nenhuma guardada');
    expect(screen.queryByRole('button', { name: 'Guardar como predefinição' })).toBeNull();
    const defaults = { sourceName: 'orig.xml', savedAt: 'ontem', penTableCount: 1, attributeCount: 3 };
    await rerender({ defaults, canSave: true, ...handlers });
    expect(screen.getByTestId('defaults-from').textContent?.trim()).toBe('«orig.xml», guardada a ontem');
    expect(screen.getByTestId('defaults-from').getAttribute('title')).toBe('orig.xml');
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Esquecer' }));
    await user.click(screen.getByRole('button', { name: 'Carregar' }));
    await user.click(screen.getByRole('button', { name: 'Guardar como predefinição' }));
    expect([handlers.onforget, handlers.onload, handlers.onsave].map((f) => f.mock.calls.length)).toEqual([
      1, 1, 1,
    ]);
  });
});

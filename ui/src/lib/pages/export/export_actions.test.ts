import { get } from 'svelte/store';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { AttributeExportPlan, ExportScope, ProcessingStats } from '../../api/records';

vi.mock('../../api/commands', () => ({
  processMappings: vi.fn(),
  getComparisonStats: vi.fn(),
  saveJsonFile: vi.fn(),
  saveProcessedProperties: vi.fn(),
  previewAttributeExport: vi.fn(),
  exportAttributeXml: vi.fn(),
  saveAttributesXmlFile: vi.fn(),
}));

const commands = await import('../../api/commands');
const stores = await import('../../stores');
const actions = await import('./export_actions');

const STATS: ProcessingStats = {
  total_properties: 10,
  properties_changed: 4,
  types_count: 3,
  processing_time_ms: 12,
};
const toasts = () => get(stores.notifications).map((n) => [n.type, n.message]);

beforeEach(() => {
  vi.clearAllMocks();
  stores.resetStores();
  stores.notifications.clear();
});

describe('processing and the processed properties', () => {
  it('warns without properties and calls nothing', async () => {
    await actions.processProperties();
    expect(commands.processMappings).not.toHaveBeenCalled();
    expect(toasts()).toEqual([['warning', 'Nenhuma propriedade carregada']]);
  });

  it('stores the statistics and the comparison of a processing', async () => {
    stores.propertiesCount.set(10);
    vi.mocked(commands.processMappings).mockResolvedValue(STATS);
    const comparison = { total: 10, changed: 4, unchanged: 6, by_type: [] };
    vi.mocked(commands.getComparisonStats).mockResolvedValue(comparison);
    await actions.processProperties();
    expect(get(stores.processingStats)).toEqual(STATS);
    expect(get(stores.comparisonStats)).toEqual(comparison);
    expect(toasts()).toEqual([['success', 'Mapeamentos processados']]);
    expect(get(actions.processing)).toBe(false);
    expect(get(stores.isLoading)).toBe(false);
  });

  it.each([
    ['a project opened', () => stores.stateExchanged()],
    ['a new project', () => stores.resetStores()],
  ])('stores nothing of a processing answered after %s', async (_, exchange) => {
    stores.propertiesCount.set(10);
    let answer: (stats: ProcessingStats) => void = () => {};
    vi.mocked(commands.processMappings).mockReturnValue(new Promise((resolve) => (answer = resolve)));
    vi.mocked(commands.getComparisonStats).mockResolvedValue({ total: 10, changed: 4, unchanged: 6, by_type: [] });
    const processed = actions.processProperties();
    exchange();
    answer(STATS);
    await processed;
    expect(get(stores.processingStats)).toBeNull();
    expect(get(stores.comparisonStats)).toBeNull();
    expect(toasts()).toEqual([]);
    expect(get(actions.processing)).toBe(false);
  });

  it('asks for processing before an export', async () => {
    await actions.exportProperties();
    expect(commands.saveJsonFile).not.toHaveBeenCalled();
    expect(toasts()).toEqual([['warning', 'Processe os mapeamentos primeiro']]);
  });

  it('writes the file chosen under the proposed name and counts the properties written', async () => {
    stores.processingStats.set(STATS);
    vi.mocked(commands.saveJsonFile).mockResolvedValue('/tmp/out.json');
    vi.mocked(commands.saveProcessedProperties).mockResolvedValue(10);
    await actions.exportProperties();
    expect(commands.saveJsonFile).toHaveBeenCalledWith('propriedades-processadas.json');
    expect(commands.saveProcessedProperties).toHaveBeenCalledWith('/tmp/out.json');
    expect(toasts()).toEqual([['success', 'Propriedades exportadas (10)']]);
  });

  it('shows a blocked export whole and writes nothing when the dialog is cancelled', async () => {
    stores.processingStats.set(STATS);
    vi.mocked(commands.saveJsonFile).mockResolvedValueOnce(null);
    await actions.exportProperties();
    expect(commands.saveProcessedProperties).not.toHaveBeenCalled();

    const blocked =
      'Exportação bloqueada: 1 propriedade(s) com esquema inválido para o Archicad.\n  • a/b (String): valor «3» — esperado texto';
    vi.mocked(commands.saveJsonFile).mockResolvedValueOnce('/tmp/out.json');
    vi.mocked(commands.saveProcessedProperties).mockRejectedValue(blocked);
    await actions.exportProperties();
    expect(toasts()).toEqual([['error', `Erro: ${blocked}`]]);
    expect(get(actions.exporting)).toBe(false);
  });

  it('counts what needs review', () => {
    const mapping = (needsReview: boolean) => ({
      id: '',
      tipoPropriedade: '',
      valorOriginal: '',
      valorNovo: '',
      needsReview,
    });
    const group = (needsReview: boolean) => ({
      meaning: '',
      propertyType: '',
      winningValue: '',
      winningSource: 'manual' as const,
      layers: [],
      needsReview,
    });
    expect(
      actions.reviewCounts([mapping(true), mapping(false), mapping(true)], {
        favoritesCount: 0,
        manualCount: 2,
        totalEntries: 2,
        groups: [group(false), group(true)],
      }),
    ).toEqual({ values: 2, replacements: 1 });
    expect(actions.reviewCounts([], null)).toEqual({ values: 0, replacements: 0 });
  });
});

const plan = (count: number): AttributeExportPlan => ({
  items: Array.from({ length: count }, (_, index) => ({
    kind: 'Layers',
    index,
    name: `L${index}`,
    action: 'replace',
    reason: 'edited',
  })),
  leftBehind: [],
  warnings: [],
  zoneStamps: [],
});

function previews(answers: Partial<Record<ExportScope, AttributeExportPlan | string>>) {
  vi.mocked(commands.previewAttributeExport).mockImplementation(async (scope = 'changes') => {
    const answer = answers[scope];
    if (answer === undefined || typeof answer === 'string') throw answer ?? 'no answer';
    return answer;
  });
}

describe('the XML sheet', () => {
  it('opens on a plan and tells the reason when there is none', async () => {
    previews({
      changes: 'Carregue primeiro o XML dos atributos novos',
      all: 'Carregue primeiro o XML dos atributos novos',
    });
    const xml = actions.createXmlExport();
    await xml.openSheet();
    expect(get(xml.sheetOpen)).toBe(false);
    expect(toasts()).toEqual([['warning', 'Carregue primeiro o XML dos atributos novos']]);

    // The file is loaded meanwhile: the scope fell back to every attribute and stays there.
    previews({ changes: plan(2), all: plan(5) });
    await xml.openSheet();
    expect(get(xml.sheetOpen)).toBe(true);
    expect(get(xml.state)).toMatchObject({ plan: plan(5), scope: 'all', hasChanges: true });
  });

  it('opens from the menu although the page starts its own preview meanwhile', async () => {
    previews({ changes: plan(2) });
    const xml = actions.createXmlExport();
    // The menu's command is carried out before the page's preview on opening starts.
    const opening = xml.openSheet();
    void xml.refresh();
    await opening;
    expect(get(xml.sheetOpen)).toBe(true);
    expect(toasts()).toEqual([]);
  });

  it('shows the preview already running when opened, without asking for the plan again', async () => {
    previews({ changes: plan(2) });
    const xml = actions.createXmlExport();
    const pageOwn = xml.refresh();
    await xml.openSheet();
    await pageOwn;
    expect(get(xml.sheetOpen)).toBe(true);
    expect(commands.previewAttributeExport).toHaveBeenCalledTimes(1);
    // Once it has ended, a later opening asks again.
    await xml.openSheet();
    expect(commands.previewAttributeExport).toHaveBeenCalledTimes(2);
  });

  it('keeps the plan when another scope cannot be previewed', async () => {
    previews({ changes: plan(1), all: plan(2) });
    const xml = actions.createXmlExport();
    await xml.refresh();
    await xml.changeScope('all');
    // The changes can no longer be previewed: going back to them keeps every attribute shown.
    previews({ all: plan(2) });
    await xml.changeScope('changes');
    expect(get(xml.state).plan).toEqual(plan(2));
    expect(get(xml.state).scope).toBe('all');
    expect(toasts()).toEqual([['error', 'Erro: no answer']]);
  });

  it('proposes the name of the scope, sends the choices and closes on success', async () => {
    previews({ changes: 'Não há alterações nos atributos novos para exportar', all: plan(3) });
    const xml = actions.createXmlExport();
    await xml.openSheet();
    vi.mocked(commands.saveAttributesXmlFile).mockResolvedValue('/tmp/A.xml');
    vi.mocked(commands.exportAttributeXml).mockResolvedValue(plan(3));
    await xml.save({ 'AddPars/Z.xml': 'AddPars/Zone - A.xml' });
    expect(commands.saveAttributesXmlFile).toHaveBeenCalledWith(
      'XML do Gestor de Atributos',
      'Atributos-Delva-completo.xml',
    );
    expect(commands.exportAttributeXml).toHaveBeenCalledWith('/tmp/A.xml', 'all', {
      'AddPars/Z.xml': 'AddPars/Zone - A.xml',
    });
    expect(get(xml.sheetOpen)).toBe(false);
    expect(toasts()).toEqual([
      ['success', 'XML exportado: 3 atributos. Importe-o no Gestor de Atributos com «Por Índice».'],
    ]);
  });

  it('stays open after a cancelled dialog or a failed export', async () => {
    previews({ changes: plan(1) });
    const xml = actions.createXmlExport();
    await xml.openSheet();
    vi.mocked(commands.saveAttributesXmlFile).mockResolvedValueOnce(null);
    await xml.save({});
    expect(commands.exportAttributeXml).not.toHaveBeenCalled();
    expect(commands.saveAttributesXmlFile).toHaveBeenCalledWith(
      'XML do Gestor de Atributos',
      'Atributos-Delva.xml',
    );

    vi.mocked(commands.saveAttributesXmlFile).mockResolvedValueOnce('/tmp/A.xml');
    vi.mocked(commands.exportAttributeXml).mockRejectedValue('Erro ao copiar x: y');
    await xml.save({});
    expect(get(xml.sheetOpen)).toBe(true);
    expect(get(xml.saving)).toBe(false);
    expect(toasts()).toEqual([['error', 'Erro: Erro ao copiar x: y']]);
  });
});

import { describe, expect, it } from 'vitest';
import type { AttributeExportPlan, ExportPlanItem, ExportScope, ZoneStampPlan } from '../../api/records';
import {
  INITIAL_PREVIEW,
  chosenStamps,
  defaultXmlName,
  missingChoices,
  planFigures,
  presetChoices,
  runPreview,
  xmlCardText,
  type PreviewState,
} from './xml_plan';

const item = (
  index: number,
  action: ExportPlanItem['action'],
  reason: ExportPlanItem['reason'],
): ExportPlanItem => ({
  kind: 'Layers',
  index,
  name: `Layer ${index}`,
  action,
  reason,
});

const plan = (items: ExportPlanItem[], zoneStamps: ZoneStampPlan[] = []): AttributeExportPlan => ({
  items,
  leftBehind: [],
  warnings: [],
  zoneStamps,
});

const CHANGES = plan([item(1, 'replace', 'edited'), item(40, 'append', 'created')]);
const ALL = plan([
  item(1, 'replace', 'edited'),
  item(2, 'replace', 'unchanged'),
  item(40, 'append', 'created'),
]);
const NOTHING_CHANGED = 'Não há alterações nos atributos novos para exportar';
const NO_FILE = 'Carregue primeiro o XML dos atributos novos';

/** A preview command answering per scope (a text is a failure), recording what it was asked. */
function previewOf(answers: Record<ExportScope, AttributeExportPlan | string>) {
  const asked: ExportScope[] = [];
  const preview = async (scope: ExportScope) => {
    asked.push(scope);
    const answer = answers[scope];
    if (typeof answer === 'string') throw answer;
    return answer;
  };
  return { preview, asked };
}

describe('the preview that the card and the sheet show', () => {
  it('shows the changes when there are some, keeping the scope chosen', async () => {
    const { preview, asked } = previewOf({ changes: CHANGES, all: ALL });
    const state = await runPreview(INITIAL_PREVIEW, preview);
    expect(state).toEqual({
      plan: CHANGES,
      hasChanges: true,
      allPossible: true,
      scope: 'changes',
      lastError: '',
    });
    expect(asked).toEqual(['changes']);

    const all = await runPreview({ ...state, scope: 'all' }, preview);
    expect(all.plan).toBe(ALL);
    expect(all.scope).toBe('all');
    expect(asked).toEqual(['changes', 'changes', 'all']);
  });

  it('falls back to every attribute when nothing changed, asking for it once', async () => {
    const { preview, asked } = previewOf({ changes: NOTHING_CHANGED, all: ALL });
    const state = await runPreview(INITIAL_PREVIEW, preview);
    expect(state).toEqual({
      plan: ALL,
      hasChanges: false,
      allPossible: true,
      scope: 'all',
      lastError: NOTHING_CHANGED,
    });
    expect(asked).toEqual(['changes', 'all']);
  });

  it('has no plan without a new attribute file and keeps the reason for the menu', async () => {
    const { preview } = previewOf({ changes: NO_FILE, all: NO_FILE });
    const state = await runPreview({ ...INITIAL_PREVIEW, plan: CHANGES, hasChanges: true }, preview);
    expect(state).toEqual({
      plan: null,
      hasChanges: false,
      allPossible: false,
      scope: 'all',
      lastError: NO_FILE,
    });
  });

  it('clears the last error once the changes can be previewed again', async () => {
    const { preview } = previewOf({ changes: CHANGES, all: ALL });
    const state = await runPreview({ ...INITIAL_PREVIEW, lastError: NOTHING_CHANGED, scope: 'all' }, preview);
    expect(state.lastError).toBe('');
    expect(state.hasChanges).toBe(true);
  });

  it.each([
    [
      'changes',
      { plan: CHANGES, hasChanges: true, allPossible: true },
      { key: 'export.xml.ready', params: { count: 2 } },
    ],
    ['only all', { plan: ALL, hasChanges: false, allPossible: true }, { key: 'export.xml.onlyAll' }],
    ['no file', { plan: null, hasChanges: false, allPossible: false }, { key: 'export.xml.none' }],
  ] as const)('words the card for %s', (_, facts, text) => {
    const state: PreviewState = { ...INITIAL_PREVIEW, ...facts };
    expect(xmlCardText(state)).toEqual(text);
  });

  it('counts only changed items on the card, not the unchanged ones of a plan of every attribute', () => {
    expect(xmlCardText({ ...INITIAL_PREVIEW, plan: ALL, hasChanges: true, allPossible: true })).toEqual({
      key: 'export.xml.ready',
      params: { count: 2 },
    });
  });
});

describe('the figures of a plan', () => {
  it('counts replaced and appended items and lists only the changed ones, in plan order', () => {
    const figures = planFigures(
      plan([
        item(3, 'replace', 'unchanged'),
        item(9, 'append', 'created'),
        item(1, 'replace', 'references'),
        item(2, 'replace', 'unchanged'),
      ]),
    );
    expect(figures.total).toBe(4);
    expect(figures.replaced).toBe(3);
    expect(figures.appended).toBe(1);
    expect(figures.shown.map((i) => i.index)).toEqual([9, 1]);
    expect(figures.unchanged).toBe(2);
  });
});

const candidates = [
  { file: 'AddPars/Zone - Arrumos.xml', label: 'Arrumos' },
  { file: 'AddPars/Zone - Escritórios - Carimbo.xml', label: 'Escritórios - Carimbo' },
];
const zone = (file: string, suggested: string | null, name = file): ZoneStampPlan => ({
  index: 1,
  name,
  file,
  stamp: null,
  candidates: suggested === null ? [] : candidates,
  suggested,
});

describe('zone-stamp choices', () => {
  const office = zone('AddPars/Office.xml', candidates[1].file);
  const store = zone('AddPars/Store.xml', candidates[0].file);

  it('presets the suggestion of rows met for the first time and keeps what was chosen', () => {
    const choices = presetChoices([office], {});
    expect(choices).toEqual({ 'AddPars/Office.xml': candidates[1].file });

    const changed = { 'AddPars/Office.xml': candidates[0].file };
    // Back from "all" to "changes" and again: the user's choice stays, the new row is preset.
    expect(presetChoices([office, store], changed)).toEqual({
      'AddPars/Office.xml': candidates[0].file,
      'AddPars/Store.xml': candidates[0].file,
    });
    expect(presetChoices([office], presetChoices([office, store], changed))).toEqual({
      'AddPars/Office.xml': candidates[0].file,
      'AddPars/Store.xml': candidates[0].file,
    });
  });

  it('never presets again a row the user set back to no choice', () => {
    const cleared = { 'AddPars/Office.xml': '' };
    expect(presetChoices([office], cleared)).toEqual(cleared);
    expect(missingChoices([office], cleared)).toBe(1);
  });

  it('blocks the save while a row has no candidate to choose from', () => {
    const orphan = zone('AddPars/Zone Stamp.xml', null);
    const choices = presetChoices([orphan], {});
    expect(choices).toEqual({});
    expect(missingChoices([orphan], choices)).toBe(1);
    expect(chosenStamps([orphan], choices)).toEqual({});
  });

  it('sends the chosen stamps of the plan rows only', () => {
    const choices = {
      'AddPars/Office.xml': candidates[1].file,
      'AddPars/Store.xml': '',
      'AddPars/Gone.xml': 'AddPars/X.xml',
    };
    expect(missingChoices([office, store], choices)).toBe(1);
    expect(chosenStamps([office, store], choices)).toEqual({ 'AddPars/Office.xml': candidates[1].file });
  });
});

describe('the proposed file name', () => {
  it.each([
    ['all', 'Atributos-Delva-completo.xml'],
    ['changes', 'Atributos-Delva.xml'],
  ] as const)('for the scope %s is %s', (scope, name) => {
    expect(defaultXmlName(scope)).toBe(name);
  });
});

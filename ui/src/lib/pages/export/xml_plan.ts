// The attribute XML half of the export step: which preview the card and the sheet show, what the
// card says, what the sheet counts in the plan, and the zone-stamp choices it keeps. Pure rules:
// the page hands in the preview command, so they run under Vitest without a native side.

import type { AttributeExportPlan, ExportPlanItem, ExportScope, ZoneStampPlan } from '../../api/records';
import type { TextKey } from '../../i18n';
import { failureMessage } from '../../stores/notifications';

export interface PreviewState {
  /** The last plan received, or null. */
  plan: AttributeExportPlan | null;
  /** The "changes" preview succeeded. */
  hasChanges: boolean;
  /** A preview of every attribute succeeded. */
  allPossible: boolean;
  scope: ExportScope;
  /** Why the last "changes" preview failed; empty after a success. */
  lastError: string;
}

export const INITIAL_PREVIEW: PreviewState = {
  plan: null,
  hasChanges: false,
  allPossible: false,
  scope: 'changes',
  lastError: '',
};

export type PreviewCommand = (scope: ExportScope) => Promise<AttributeExportPlan>;

async function attempt(preview: PreviewCommand, scope: ExportScope): Promise<AttributeExportPlan | null> {
  try {
    return await preview(scope);
  } catch {
    return null;
  }
}

/**
 * Previews the changes first and falls back to every attribute when there are none. The scope
 * the user chose is kept while changes exist; without them only "all" can be exported.
 *
 * When the changes fail, the "all" answer that decides whether exporting everything is possible
 * is the plan shown: asking for it a second time would cost another full export on a large
 * library for the same answer.
 */
export async function runPreview(state: PreviewState, preview: PreviewCommand): Promise<PreviewState> {
  let next: PreviewState;
  let allPlan: AttributeExportPlan | null = null;
  try {
    const plan = await preview('changes');
    next = { ...state, plan, hasChanges: true, allPossible: true, lastError: '' };
  } catch (error) {
    allPlan = await attempt(preview, 'all');
    next = {
      ...state,
      plan: null,
      hasChanges: false,
      allPossible: allPlan !== null,
      lastError: failureMessage(error),
    };
  }
  if (!next.hasChanges) next.scope = 'all';
  if (next.scope === 'all' && next.allPossible) next.plan = allPlan ?? (await attempt(preview, 'all'));
  return next;
}

export interface CardText {
  key: TextKey;
  params?: Record<string, number>;
}

/** The line of the XML card: how many attributes changed, that only all can go, or nothing. */
export function xmlCardText(state: PreviewState): CardText {
  if (state.plan && state.hasChanges)
    return { key: 'export.xml.ready', params: { count: changedCount(state.plan) } };
  if (state.allPossible) return { key: 'export.xml.onlyAll' };
  return { key: 'export.xml.none' };
}

const isShown = (item: ExportPlanItem) => item.reason !== 'unchanged';

/** Plan items that are there for a reason other than being exported whole. */
export function changedCount(plan: AttributeExportPlan): number {
  let count = 0;
  for (const item of plan.items) if (isShown(item)) count += 1;
  return count;
}

export interface PlanFigures {
  total: number;
  replaced: number;
  appended: number;
  /** The items the sheet lists, in plan order. */
  shown: ExportPlanItem[];
  unchanged: number;
}

/** The sheet's figures of a plan, in one pass: a plan of every attribute has tens of thousands. */
export function planFigures(plan: AttributeExportPlan): PlanFigures {
  let replaced = 0;
  let appended = 0;
  const shown: ExportPlanItem[] = [];
  for (const item of plan.items) {
    if (item.action === 'replace') replaced += 1;
    else appended += 1;
    if (isShown(item)) shown.push(item);
  }
  return { total: plan.items.length, replaced, appended, shown, unchanged: plan.items.length - shown.length };
}

/** A zone row's file → the chosen candidate's file; "" for a row set back to no choice. */
export type ZoneChoices = Record<string, string>;

/**
 * The choices after a new plan: rows met for the first time get their suggested candidate.
 * A row the user set back to no choice has an entry and keeps it, so a new preview never
 * brings back a suggestion the user turned down.
 */
export function presetChoices(rows: readonly ZoneStampPlan[], choices: ZoneChoices): ZoneChoices {
  let next: ZoneChoices | null = null;
  for (const row of rows) {
    if (Object.hasOwn(choices, row.file) || row.suggested === null) continue;
    next ??= { ...choices };
    next[row.file] = row.suggested;
  }
  return next ?? choices;
}

/** Zone rows still without a chosen stamp; the export refuses while there is one. */
export function missingChoices(rows: readonly ZoneStampPlan[], choices: ZoneChoices): number {
  let missing = 0;
  for (const row of rows) if (!choiceOf(choices, row.file)) missing += 1;
  return missing;
}

export function choiceOf(choices: ZoneChoices, file: string): string {
  return Object.hasOwn(choices, file) ? choices[file] : '';
}

/** What the export is sent: the chosen stamps of the rows of this plan, and nothing else. */
export function chosenStamps(rows: readonly ZoneStampPlan[], choices: ZoneChoices): ZoneChoices {
  const out: ZoneChoices = {};
  for (const row of rows) {
    const choice = choiceOf(choices, row.file);
    if (choice !== '') out[row.file] = choice;
  }
  return out;
}

/** The file name the save dialog proposes. */
export function defaultXmlName(scope: ExportScope): string {
  return scope === 'all' ? 'Atributos-Delva-completo.xml' : 'Atributos-Delva.xml';
}

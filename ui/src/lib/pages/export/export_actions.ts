// What the export step does with the native side: process the mappings and write the processed
// properties, and preview and write the attribute XML. The properties' statistics live in the
// shared stores (the step sidebar reads them); the XML preview belongs to one visit of the page.

import { get, writable, type Readable } from 'svelte/store';
import {
  exportAttributeXml,
  getComparisonStats,
  previewAttributeExport,
  processMappings,
  saveAttributesXmlFile,
  saveJsonFile,
  saveProcessedProperties,
} from '../../api/commands';
import type { ExportScope, GranularSummary, ValueMapping } from '../../api/records';
import { translate } from '../../i18n';
import {
  comparisonStats,
  errorToast,
  notifications,
  processingStats,
  propertiesCount,
  runOnce,
  stateExchangeCount,
} from '../../stores';
import { reviewCount } from '../favorites/substitutions';
import { INITIAL_PREVIEW, defaultXmlName, runPreview, type PreviewState, type ZoneChoices } from './xml_plan';

export const PROCESSED_FILE_NAME = 'propriedades-processadas.json';

// ---- Properties ------------------------------------------------------------------------------

export const processing = writable(false);
export const exporting = writable(false);

/** The values and replacements the user is asked to look at before exporting. */
export function reviewCounts(mappings: readonly ValueMapping[], summary: GranularSummary | null) {
  let values = 0;
  for (const mapping of mappings) if (mapping.needsReview) values += 1;
  return { values, replacements: summary ? reviewCount(summary) : 0 };
}

/** Counts what the mappings and replacements change; the statistics panel shows the answer. */
export async function processProperties(): Promise<void> {
  if (get(processing)) return;
  if (get(propertiesCount) === 0) {
    notifications.warning(translate('export.noProperties'));
    return;
  }
  await runOnce(processing, async () => {
    const asked = stateExchangeCount();
    const processed = await processMappings();
    const comparison = await getComparisonStats();
    // A project opened (or an undo made) meanwhile: the figures are the state's that is gone.
    if (stateExchangeCount() !== asked) return;
    processingStats.set(processed);
    comparisonStats.set(comparison);
    notifications.success(translate('export.processed'));
  });
}

/** Writes the processed properties where the user chooses; asks for processing first. */
export async function exportProperties(): Promise<void> {
  if (get(exporting)) return;
  if (get(processingStats) === null) {
    notifications.warning(translate('export.processFirst'));
    return;
  }
  await runOnce(exporting, async () => {
    const path = await saveJsonFile(PROCESSED_FILE_NAME);
    if (path === null) return;
    const written = await saveProcessedProperties(path);
    notifications.success(`${translate('export.exported')} (${written})`);
  });
}

// ---- Attribute XML ---------------------------------------------------------------------------

export interface XmlExport {
  state: Readable<PreviewState>;
  sheetOpen: Readable<boolean>;
  saving: Readable<boolean>;
  /** Previews again; what the card shows when the page opens. */
  refresh(): Promise<void>;
  /** Previews again and opens the sheet, or tells why there is nothing to export. */
  openSheet(): Promise<void>;
  closeSheet(): void;
  changeScope(scope: ExportScope): Promise<void>;
  save(choices: ZoneChoices): Promise<void>;
}

/** The XML export of one visit of the page. */
export function createXmlExport(): XmlExport {
  const state = writable<PreviewState>(INITIAL_PREVIEW);
  const sheetOpen = writable(false);
  const saving = writable(false);
  // A preview that started before another one must not overwrite the later answer.
  let generation = 0;
  let latest: Promise<void> = Promise.resolve();
  let running = 0;
  let underWay = false;

  function refresh(): Promise<void> {
    const mine = ++generation;
    running += 1;
    latest = runPreview(get(state), previewAttributeExport)
      .then((next) => {
        if (mine === generation) state.set(next);
      })
      .finally(() => {
        running -= 1;
      });
    return latest;
  }

  /** Waits for the last preview started, including those started while waiting. */
  async function settled(): Promise<void> {
    let seen: Promise<void>;
    do {
      seen = latest;
      await seen;
    } while (seen !== latest);
  }

  return {
    state,
    sheetOpen,
    saving,
    refresh,
    async openSheet() {
      // A preview still running (the page's own, as it opens) is the one the sheet shows; else
      // the plan is asked again, the files beside the library may have changed since. The
      // page's preview may also start after this one: the sheet shows the last.
      if (running === 0) await refresh();
      await settled();
      const now = get(state);
      if (now.plan) sheetOpen.set(true);
      else notifications.warning(now.lastError);
    },
    closeSheet() {
      sheetOpen.set(false);
    },
    async changeScope(scope) {
      const mine = ++generation;
      try {
        const plan = await previewAttributeExport(scope);
        if (mine === generation) state.update((s) => ({ ...s, scope, plan }));
      } catch (error) {
        if (mine === generation) errorToast(error);
      }
    },
    async save(choices) {
      // The button turns busy once there is a file to write; a press while the dialog is
      // still open asks for nothing more.
      if (underWay) return;
      const { scope } = get(state);
      underWay = true;
      try {
        const path = await saveAttributesXmlFile(translate('review.export.filter'), defaultXmlName(scope));
        if (path === null) return;
        saving.set(true);
        const plan = await exportAttributeXml(path, scope, choices);
        sheetOpen.set(false);
        notifications.success(translate('review.export.saved', { count: plan.items.length }));
      } catch (error) {
        errorToast(error);
      } finally {
        underWay = false;
        saving.set(false);
      }
    },
  };
}

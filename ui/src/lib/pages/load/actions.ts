// What the Load step does: every load, choice and clear of its three panels, each calling the
// native side in the order that keeps undo right (an undo point before the change it covers),
// with its toasts and its failure handling. The page's own state lives in the stores made here,
// one set per page shown.

import { get, writable, type Writable } from 'svelte/store';
import {
  cleanupOrphanedState,
  clearAttributes,
  clearOriginalDefaults,
  clearProperties,
  getImportPaths,
  getNewAttributes,
  getOriginalAttributes,
  getPenTables,
  getProperties,
  getTypeMappings,
  getValueMappings,
  loadAttributes,
  loadProperties,
  openAttributesFile,
  openJsonFile,
  restartFromAttributes,
  saveOriginalDefaults,
  selectPenTable,
  validateStateConsistency,
} from '../../api/commands';
import type { FileDropEvent } from '../../api/file_drop';
import type { ConsistencyReport, ImportReport, PenTableInfo } from '../../api/records';
import { translate, type TextKey } from '../../i18n';
import { measureAfterPaint } from '../../perf';
import { whileLoading } from '../../stores/busy';
import {
  loadSavedDefaults,
  newAttributes,
  originalAttributes,
  originalDefaults,
  originalProperties,
  propertiesCount,
  propertiesFilePath,
  refreshOriginalDefaults,
  reloadAll,
  selectedAttributeType,
  typeMappings,
  valueMappings,
} from '../../stores/data';
import { saveCheckpoint, undo } from '../../stores/history';
import { errorToast, notifications } from '../../stores/notifications';
import {
  attributeFilesOf,
  findDropPanel,
  penTableIndex,
  penTableName,
  propertiesFileOf,
  reportToShow,
  type PanelId,
} from './rules';

/**
 * The page's own timings (e2e/bench/load-*.bench.mjs): from the end of an attribute load's
 * answer to its rows and report on screen, a whole properties load, and a change of the type
 * filter until its rows are drawn.
 */
export const LOAD_MEASURES = {
  attributes: 'delva:load-attributes',
  properties: 'delva:load-properties',
  type: 'delva:load-type',
} as const;

export interface LoadPageState {
  /** The last consistency report, or none before the first check. */
  consistency: Writable<ConsistencyReport | null>;
  cleanupBusy: Writable<boolean>;
  /** The import report on show. */
  report: Writable<ImportReport | null>;
  penTables: Writable<{ original: PenTableInfo[]; new: PenTableInfo[] }>;
  /** The panel under a file being dragged. */
  dragPanel: Writable<PanelId | null>;
}

export function createLoadPageState(): LoadPageState {
  return {
    consistency: writable(null),
    cleanupBusy: writable(false),
    report: writable(null),
    penTables: writable({ original: [], new: [] }),
    dragPanel: writable(null),
  };
}

function undoToast(key: TextKey): void {
  notifications.undoable(translate(key), translate('history.undo'), () =>
    undo().catch((error: unknown) => errorToast(error)),
  );
}

const sideList = (isOriginal: boolean) => (isOriginal ? originalAttributes : newAttributes);

export function createLoadActions(state: LoadPageState) {
  async function checkConsistency(): Promise<void> {
    try {
      state.consistency.set(await validateStateConsistency());
    } catch (error) {
      console.error('Erro ao validar consistência:', error);
    }
  }

  async function refreshSide(isOriginal: boolean): Promise<void> {
    sideList(isOriginal).set(await (isOriginal ? getOriginalAttributes() : getNewAttributes()));
  }

  async function refreshPenTables(): Promise<void> {
    try {
      const [original, revised] = await Promise.all([getPenTables(true), getPenTables(false)]);
      state.penTables.set({ original, new: revised });
    } catch (error) {
      console.error('Erro ao ler as tabelas de canetas:', error);
    }
  }

  /** One file into one side: a full load, with its own undo point over a non-empty new list. */
  function loadAttributeFile(path: string, isOriginal: boolean): Promise<void> {
    return whileLoading(async () => {
      if (!isOriginal && get(newAttributes).length > 0) await saveCheckpoint('history.updateAttributes');
      try {
        const report = await loadAttributes(path, isOriginal);
        const answered = performance.now();
        if (!isOriginal) valueMappings.set(await getValueMappings());
        await refreshSide(isOriginal);
        typeMappings.set(await getTypeMappings());
        state.report.set(reportToShow(report));
        void measureAfterPaint(LOAD_MEASURES.attributes, answered);
      } catch (error) {
        errorToast(error, 'notifications.errorLoading', 'Erro ao carregar atributos:');
        return;
      }
      notifications.success(translate('notifications.fileLoaded'));
      await checkConsistency();
    });
  }

  async function chooseAttributeFile(isOriginal: boolean): Promise<void> {
    let path: string | null;
    try {
      const paths = await getImportPaths();
      path = await openAttributesFile(
        translate('load.attributesFileFilter'),
        isOriginal ? paths.originalAttributes : paths.newAttributes,
      );
    } catch (error) {
      errorToast(error);
      return;
    }
    if (path) await loadAttributeFile(path, isOriginal);
  }

  async function choosePenTable(isOriginal: boolean, value: string): Promise<void> {
    const index = penTableIndex(value);
    if (index === null) return;
    const tables = get(state.penTables)[isOriginal ? 'original' : 'new'];
    try {
      const report = await selectPenTable(isOriginal, index);
      await refreshSide(isOriginal);
      state.report.set(reportToShow(report));
    } catch (error) {
      errorToast(error);
      return;
    }
    notifications.success(translate('load.penTableSelected', { name: penTableName(tables, index) }));
    await checkConsistency();
  }

  async function restart(): Promise<void> {
    await saveCheckpoint('history.restartFromAttributes');
    try {
      await restartFromAttributes();
      await reloadAll();
    } catch (error) {
      errorToast(error);
      return;
    }
    state.report.set(null);
    undoToast('importReport.restarted');
  }

  /** Empties one panel; the native side is cleared only once both panels are empty. */
  async function clearPanel(isOriginal: boolean): Promise<void> {
    await saveCheckpoint('history.clearAttributes');
    try {
      if (get(sideList(!isOriginal)).length === 0) {
        await clearAttributes();
        selectedAttributeType.set('');
      }
      sideList(isOriginal).set([]);
    } catch (error) {
      errorToast(error);
      return;
    }
    notifications.info(translate('load.clearedAttributes'));
  }

  async function clearPropertiesData(): Promise<void> {
    await clearProperties();
    originalProperties.set([]);
    propertiesCount.set(0);
    propertiesFilePath.set(null);
    notifications.info(translate('load.clearedProperties'));
  }

  async function clearAll(): Promise<void> {
    await saveCheckpoint('history.clearAll');
    try {
      await clearAttributes();
      originalAttributes.set([]);
      newAttributes.set([]);
      selectedAttributeType.set('');
      notifications.info(translate('load.clearedAttributes'));
      await clearPropertiesData();
    } catch (error) {
      errorToast(error);
      return;
    }
    undoToast('load.clearedAll');
  }

  function loadPropertiesFile(path: string): Promise<void> {
    return whileLoading(async () => {
      let count: number;
      let hadMappings: boolean;
      const started = performance.now();
      try {
        count = await loadProperties(path);
        const properties = await getProperties();
        originalProperties.set(properties);
        propertiesCount.set(count);
        propertiesFilePath.set(path);
        typeMappings.set(await getTypeMappings());
        hadMappings = get(valueMappings).length > 0;
        valueMappings.set(await getValueMappings());
        void measureAfterPaint(LOAD_MEASURES.properties, started);
      } catch (error) {
        errorToast(error, 'notifications.errorLoading');
        return;
      }
      if (hadMappings) notifications.info(translate('load.defaults.valuesReprocessed'));
      notifications.success(translate('load.propertiesLoaded', { count }));
      await checkConsistency();
    });
  }

  async function chooseProperties(): Promise<void> {
    let path: string | null;
    try {
      path = await openJsonFile(get(propertiesFilePath));
    } catch (error) {
      errorToast(error);
      return;
    }
    if (path) await loadPropertiesFile(path);
  }

  async function clearPropertiesPanel(): Promise<void> {
    await saveCheckpoint('history.clearProperties');
    try {
      await clearPropertiesData();
    } catch (error) {
      errorToast(error);
    }
  }

  async function saveDefaults(): Promise<void> {
    try {
      originalDefaults.set(await saveOriginalDefaults());
    } catch (error) {
      errorToast(error);
      return;
    }
    notifications.success(translate('load.defaults.saved'));
  }

  function loadDefaults(): Promise<void> {
    return whileLoading(async () => {
      let loaded: boolean;
      try {
        loaded = await loadSavedDefaults(false);
      } catch (error) {
        errorToast(error);
        return;
      }
      if (!loaded) return;
      notifications.success(translate('load.defaults.loaded'));
      await checkConsistency();
    });
  }

  async function forgetDefaults(): Promise<void> {
    try {
      await clearOriginalDefaults();
    } catch (error) {
      errorToast(error);
      return;
    }
    originalDefaults.set(null);
    notifications.info(translate('load.defaults.forgotten'));
  }

  async function cleanup(): Promise<void> {
    state.cleanupBusy.set(true);
    try {
      state.consistency.set(await cleanupOrphanedState());
      notifications.success(translate('validation.cleanupSuccess'));
    } catch (error) {
      errorToast(error, 'common.error', 'Erro ao limpar órfãos:');
    } finally {
      state.cleanupBusy.set(false);
    }
  }

  /**
   * A file dragged over, off or dropped on the window. `elementAt` is the page's hit test and
   * `ratio` its device-pixel ratio.
   */
  async function handleDrop(
    drop: FileDropEvent,
    elementAt: (x: number, y: number) => Element | null,
    ratio: number,
  ): Promise<void> {
    const { x, y } = drop.position;
    if (drop.phase === 'over') {
      state.dragPanel.set(findDropPanel(x, y, ratio, elementAt));
      return;
    }
    state.dragPanel.set(null);
    if (drop.phase !== 'drop') return;
    const panel = findDropPanel(x, y, ratio, elementAt);
    if (panel === null) {
      console.debug('DnD sem painel', { x, y, ratio });
      notifications.warning(translate('load.dropOnPanel'));
      return;
    }
    if (panel === 'properties') {
      const file = propertiesFileOf(drop.paths);
      if (file === null) notifications.warning(translate('load.dropExpectedJson'));
      else await loadPropertiesFile(file);
      return;
    }
    const { files, ignored } = attributeFilesOf(drop.paths);
    if (files.length === 0) {
      notifications.warning(translate('load.dropExpectedXml'));
      return;
    }
    for (const file of files) await loadAttributeFile(file, panel === 'original');
    if (ignored) notifications.warning(translate('load.dropIgnoredNonXml'));
  }

  return {
    checkConsistency,
    refreshPenTables,
    refreshDefaults: refreshOriginalDefaults,
    loadAttributeFile,
    chooseAttributeFile,
    choosePenTable,
    restart,
    clearPanel,
    clearAll,
    loadPropertiesFile,
    chooseProperties,
    clearPropertiesPanel,
    saveDefaults,
    loadDefaults,
    forgetDefaults,
    cleanup,
    handleDrop,
  };
}

export type LoadActions = ReturnType<typeof createLoadActions>;

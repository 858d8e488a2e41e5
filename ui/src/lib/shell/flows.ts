// The project flows of the main window (new, open, save, save as), the question about unsaved
// changes that guards them, and the opening of the files named at launch.

import { get } from 'svelte/store';
import {
  getAttributeRevision,
  getGranularSummary,
  getPenRevision,
  hasUnsavedChanges as askUnsaved,
  newProject,
  openProject,
  saveDelvaFile,
  saveProject,
  saveProjectAs,
  takeOpenFiles,
} from '../api/commands';
import { messageDialog } from '../api/host';
import { translate } from '../i18n';
import { currentTab } from '../stores/app';
import { whileLoading } from '../stores/busy';
import {
  hasUnsavedChanges,
  loadSavedDefaults,
  originalDefaults,
  projectFilePath,
  projectName,
  refreshUnsaved,
  reloadAll,
  resetStores,
  stateExchanged,
} from '../stores/data';
import { searchOpenedProject } from '../pages/search/search_actions';
import { refreshHistory } from '../stores/history';
import { failureMessage, notifications } from '../stores/notifications';
import { resetPenHistory, resetSearchHits } from '../stores/page_state';
import { refreshRecentProjects } from '../stores/recent';
import { showError } from './dialogs';
import { markVisited, visitedSteps } from './state';
import { visitedFromState, type OpenedState } from './steps';

const DELVA_EXTENSION = 'delva';

// One project flow at a time: a second request waits until the running one has finished, so
// an open can never interleave with a save or a new project.
let flows: Promise<unknown> = Promise.resolve();

function serialised<T>(flow: () => Promise<T>): Promise<T> {
  const next = flows.then(flow);
  flows = next.catch(() => {});
  return next;
}

/** Whether the state may be left: clean, or saved, or the changes given up. */
export async function promptUnsaved(): Promise<boolean> {
  let dirty: boolean;
  try {
    dirty = await askUnsaved();
  } catch {
    // Never take an unknown state for a clean one: the flag that "dirty-changed" keeps decides.
    dirty = get(hasUnsavedChanges);
  }
  if (!dirty) return true;
  const save = translate('project.closePrompt.save');
  const dontSave = translate('project.closePrompt.dontSave');
  let answer: string | null;
  try {
    answer = await messageDialog(translate('project.closePrompt.message'), {
      title: translate('project.closePrompt.title', {
        name: get(projectName) ?? translate('project.untitled'),
      }),
      kind: 'warning',
      buttons: [save, dontSave, translate('common.cancel')],
    });
  } catch {
    return false;
  }
  if (answer === 'Yes' || answer === save) return runSave(false);
  return answer === 'No' || answer === dontSave;
}

async function runSave(askPath: boolean): Promise<boolean> {
  return whileLoading(async () => {
    try {
      const current = get(projectFilePath);
      let path: string;
      if (!askPath && current) {
        path = await saveProject(null);
      } else {
        const chosen = await saveDelvaFile(
          translate('project.fileFilter'),
          current ?? `${translate('project.untitled')}.${DELVA_EXTENSION}`,
        );
        if (!chosen) return false;
        await saveProjectAs(chosen);
        path = chosen;
      }
      projectFilePath.set(path);
      void refreshRecentProjects();
      await refreshUnsaved();
      notifications.success(translate('project.saved'));
      return true;
    } catch (error) {
      await showError(translate('project.errorSaving'), failureMessage(error));
      return false;
    }
  });
}

export function saveProjectFlow(askPath: boolean): Promise<boolean> {
  return serialised(() => runSave(askPath));
}

async function settled<T>(ask: () => Promise<T>): Promise<T | null> {
  try {
    return await ask();
  } catch {
    return null;
  }
}

/** What the opened state shows of work on the optional and review steps. */
export async function markVisitedFromState(): Promise<void> {
  const [attributeRevision, penRevision, summary] = await Promise.all([
    settled(getAttributeRevision),
    settled(getPenRevision),
    settled(getGranularSummary),
  ]);
  markVisited(visitedFromState({ attributeRevision, penRevision, summary } as OpenedState));
}

async function runOpen(path: string): Promise<boolean> {
  if (!(await promptUnsaved())) return false;
  return whileLoading(async () => {
    currentTab.set('load');
    try {
      await openProject(path);
      // From here the native side holds the opened project, whatever fails next: the closed
      // project's figures, hits and selection go at once, so that a failed reload leaves no
      // selection naming the closed project's positions.
      stateExchanged();
      resetSearchHits();
      await reloadAll();
      await searchOpenedProject();
      projectFilePath.set(path);
      resetPenHistory();
      visitedSteps.set(new Set());
      await markVisitedFromState();
      void refreshHistory();
      void refreshRecentProjects();
      await refreshUnsaved();
      notifications.success(translate('project.opened'));
      return true;
    } catch (error) {
      await showError(translate('project.errorOpening'), failureMessage(error));
      return false;
    }
  });
}

export function openProjectFlow(path: string): Promise<boolean> {
  return serialised(() => runOpen(path));
}

/** Loads the saved original defaults when no originals are there, and says so. */
export async function autoLoadDefaults(): Promise<void> {
  try {
    if (await loadSavedDefaults(true))
      notifications.info(
        translate('load.defaults.autoLoaded', { name: get(originalDefaults)?.sourceName ?? '' }),
      );
  } catch (error) {
    console.error('Erro ao carregar a predefinição dos atributos originais:', error);
  }
}

export function newProjectFlow(): Promise<void> {
  return serialised(async () => {
    if (!(await promptUnsaved())) return;
    try {
      await newProject();
      resetStores();
      resetPenHistory();
      visitedSteps.set(new Set());
      projectFilePath.set(null);
      await autoLoadDefaults();
      void refreshHistory();
      await refreshUnsaved();
      notifications.success(translate('project.created'));
    } catch (error) {
      notifications.error(failureMessage(error));
    }
  });
}

export function isProjectFile(path: string): boolean {
  return path.toLowerCase().endsWith(`.${DELVA_EXTENSION}`);
}

let launchLoopRunning = false;

/**
 * Opens the last project file among the pending launch files, until none is left; answers
 * whether a project was opened. An "open-files" event that comes while this runs is served by
 * the running loop.
 */
export async function openLaunchFiles(): Promise<boolean> {
  if (launchLoopRunning) return false;
  launchLoopRunning = true;
  let opened = false;
  try {
    for (;;) {
      const projects = (await takeOpenFiles()).filter(isProjectFile);
      if (projects.length === 0) return opened;
      if (await openProjectFlow(projects[projects.length - 1])) opened = true;
    }
  } catch {
    // A launch file that cannot be taken is not worth a message of its own.
    return opened;
  } finally {
    launchLoopRunning = false;
  }
}

/**
 * The main window's first project: the one named at launch, else the saved original defaults.
 * An open replaces the whole state, so defaults loaded before it would be thrown away behind a
 * toast saying they were loaded, and defaults loaded after it would replace the originals the
 * project brought. A launch project that cannot be opened leaves the start as it was, and the
 * defaults load then; a project that is open by then (the user's, or the one a reloaded page
 * finds) gets none.
 */
export async function openLaunchFilesOrDefaults(): Promise<void> {
  if (await openLaunchFiles()) return;
  await serialised(async () => {
    if (get(projectFilePath) === null) await autoLoadDefaults();
  });
}

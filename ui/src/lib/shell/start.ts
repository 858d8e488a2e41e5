// The main window's start sequence and what it keeps in step with the native side while the
// window lives. Everything that listens is undone by the returned function.

import { derived, get, writable, type Readable } from 'svelte/store';
import { openDelvaFile, setEditMenu, setHelpMenu, setSidebarMenu } from '../api/commands';
import {
  destroyWindow,
  exitProcess,
  host,
  isInHost,
  listen,
  onCloseRequested,
  setWindowTitle,
  type Unlisten,
} from '../api/host';
import { initLocale, localeStore, translate } from '../i18n';
import { reportLocaleToMenu } from '../i18n/window';
import { currentTab, helpOpen, pageCommand, type TabId } from '../stores/app';
import { loadAppConfig, appConfig } from '../stores/config';
import { hasUnsavedChanges, projectName, refreshUnsaved, reloadAll } from '../stores/data';
import { redo, refreshHistory, undo, undoCaptions } from '../stores/history';
import { failureMessage, notifications } from '../stores/notifications';
import { clearRecent, openRecentRequest, refreshRecentProjects } from '../stores/recent';
import { projectFilePath } from '../stores/data';
import { getProjectPath } from '../api/commands';
import { installErrorHooks } from './error_hooks';
import { setPreInstallStep, silentCheck, updateDownloading } from '../services/update';
import { installUsageHooks } from '../services/usage';
import { deferWhile, guardEditing } from './editing_lock';
import { keepFilesFromNavigating } from './file_drops';
import {
  markVisitedFromState,
  newProjectFlow,
  openLaunchFiles,
  openLaunchFilesOrDefaults,
  openProjectFlow,
  promptUnsaved,
  saveProjectFlow,
} from './flows';
import { links, openLink } from './links';
import { runMenuAction, type MenuActionContext } from './menu_actions';
import { isMacPlatform } from '../i18n/shortcuts';
import { shortcutAction } from './keys';
import { listenPrefChanges, reactToPref } from './prefs';
import { followSystemTheme } from './theme';
import { openSettings } from './settings';
import { markVisited, sidebarVisible } from './state';

export const PRODUCT_TITLE = 'Kavon Delva';

async function chooseAndOpen(): Promise<void> {
  let path: string | null;
  try {
    path = await openDelvaFile(translate('project.fileFilter'));
  } catch (error) {
    notifications.error(failureMessage(error));
    return;
  }
  if (path) await openProjectFlow(path);
}

async function quit(): Promise<void> {
  if (await promptUnsaved()) await exitProcess(0).catch(() => {});
}

function linkOf(kind: 'website' | 'manual' | 'release_notes' | 'feedback'): string {
  const site = get(links);
  switch (kind) {
    case 'website':
      return site.website;
    case 'manual':
      return site.manual;
    case 'release_notes':
      return site.releaseNotes(get(appConfig).version);
    case 'feedback':
      return `${site.contact}?subject=${encodeURIComponent(translate('help.feedbackSubject'))}`;
  }
}

async function failureAsToast(run: () => Promise<unknown>): Promise<void> {
  try {
    await run();
  } catch (error) {
    notifications.error(failureMessage(error));
  }
}

export const menuContext: MenuActionContext = {
  setTab: (tab: TabId) => currentTab.set(tab),
  pageCommand: (id) => pageCommand.set({ id }),
  openProject: (path) => openProjectFlow(path),
  chooseAndOpenProject: chooseAndOpen,
  newProject: newProjectFlow,
  saveProject: (askPath) => saveProjectFlow(askPath),
  clearRecent,
  quit,
  undo: () => failureAsToast(undo),
  redo: () => failureAsToast(redo),
  toggleSidebar: () => sidebarVisible.update((visible) => !visible),
  toggleHelp: () => helpOpen.update((open) => !open),
  openLink: (kind) => openLink(linkOf(kind)),
  editingBlocked: () => get(updateDownloading),
};

export function menuAction(id: string): void {
  runMenuAction(id, menuContext);
}

/** Keys of the menu's shortcuts, for pages without a native menu. */
function takeMenuKeys(): Unlisten {
  const mac = isMacPlatform();
  const onKey = (event: KeyboardEvent) => {
    const id = shortcutAction(event, mac);
    if (id === null) return;
    event.preventDefault();
    if (id === 'settings') void openSettings();
    else menuAction(id);
  };
  window.addEventListener('keydown', onKey);
  return () => window.removeEventListener('keydown', onKey);
}

/** Keeps the native side in step with the page; answers the function that stops it. */
function keepInStep(): Unlisten {
  const stops: Unlisten[] = [];
  const title: Readable<string> = derived(projectName, (name) => name ?? PRODUCT_TITLE);
  stops.push(
    title.subscribe((text) => {
      document.title = text;
      setWindowTitle(text).catch(() => {});
    }),
  );
  stops.push(
    derived([undoCaptions, localeStore], ([captions]) => captions).subscribe((captions) => {
      setEditMenu(captions.undo, captions.redo).catch(() => {});
    }),
  );
  stops.push(sidebarVisible.subscribe((visible) => void setSidebarMenu(visible).catch(() => {})));
  stops.push(helpOpen.subscribe((open) => void setHelpMenu(open).catch(() => {})));
  stops.push(
    openRecentRequest.subscribe((path) => {
      if (path === null) return;
      openRecentRequest.set(null);
      void openProjectFlow(path);
    }),
  );
  return () => stops.forEach((stop) => stop());
}

/** What a reloaded page finds on the native side: the project, its data and its history. */
async function readNativeState(): Promise<void> {
  try {
    projectFilePath.set(await getProjectPath());
  } catch {
    // No project path to show; saving asks for one.
  }
  try {
    await reloadAll();
  } catch (error) {
    notifications.error(failureMessage(error));
  }
  if (get(projectFilePath)) await markVisitedFromState();
}

export function startShell(hideSplash: () => void): Unlisten {
  const stops: Unlisten[] = [];
  let stopped = false;
  installErrorHooks();
  stops.push(guardEditing(updateDownloading));
  stops.push(keepFilesFromNavigating());
  stops.push(currentTab.subscribe((tab) => markVisited([tab])));
  // Until the first project is settled, the launch files are the start's own to open.
  const startingUp = writable(true);

  void (async () => {
    await loadAppConfig();
    if (stopped) return;
    initLocale();
    stops.push(followSystemTheme());
    stops.push(await listenPrefChanges((change) => void reactToPref(change)));
    if (stopped) return stops.forEach((stop) => stop());
    hideSplash();
    void silentCheck();
    stops.push(installUsageHooks());
    if (isInHost()) {
      setPreInstallStep(promptUnsaved);
      stops.push(() => setPreInstallStep(null));
      void reportLocaleToMenu();
      stops.push(listen<boolean>('dirty-changed', (dirty) => hasUnsavedChanges.set(dirty === true)));
      stops.push(listen<string>('menu-action', (id) => menuAction(id)));
      // The launch files wait for the start-up, and a second launch's files until a download
      // is over: opening them is an edit.
      const held = derived(
        [startingUp, updateDownloading],
        ([starting, downloading]) => starting || downloading,
      );
      const launched = deferWhile(held, () => void openLaunchFiles());
      stops.push(launched.stop);
      stops.push(listen('open-files', () => launched.request()));
      stops.push(
        onCloseRequested(() => {
          void promptUnsaved().then((go) => (go ? destroyWindow().catch(() => {}) : undefined));
        }),
      );
      stops.push(keepInStep());
      if (host().kind === 'web') stops.push(takeMenuKeys());
    } else {
      stops.push(takeMenuKeys());
    }
    await readNativeState();
    void openLaunchFilesOrDefaults().finally(() => startingUp.set(false));
    void refreshRecentProjects();
    void refreshUnsaved();
    void refreshHistory();
  })();

  return () => {
    stopped = true;
    stops.forEach((stop) => stop());
  };
}

// What each item of the native menu (and each Welcome-page button) does in the main window.

import type { TabId } from '../stores/app';
import { STEPS, WELCOME } from './steps';

export interface MenuActionContext {
  setTab(tab: TabId): void;
  pageCommand(id: string): void;
  openProject(path: string): unknown;
  chooseAndOpenProject(): unknown;
  newProject(): unknown;
  saveProject(askPath: boolean): unknown;
  clearRecent(): unknown;
  quit(): unknown;
  undo(): unknown;
  redo(): unknown;
  toggleSidebar(): void;
  toggleHelp(): void;
  openLink(kind: 'website' | 'manual' | 'release_notes' | 'feedback'): unknown;
  /** True while the project takes no edits (an update downloads). */
  editingBlocked(): boolean;
}

type Action = (context: MenuActionContext) => unknown;

const pageAction =
  (tab: TabId, id: string): Action =>
  (c) => {
    c.setTab(tab);
    c.pageCommand(id);
  };

const ACTIONS: Readonly<Record<string, Action>> = {
  [WELCOME.menuId]: (c) => c.setTab('welcome'),
  ...Object.fromEntries(STEPS.map((step): [string, Action] => [step.menuId, (c) => c.setTab(step.id)])),
  find: pageAction('search', 'find'),
  replace: pageAction('search', 'replace'),
  export: pageAction('export', 'export'),
  process_mappings: pageAction('export', 'process_mappings'),
  export_xml: pageAction('export', 'export_xml'),
  regenerate_mappings: pageAction('value-mapping', 'regenerate_mappings'),
  new_project: (c) => c.newProject(),
  open_project: (c) => c.chooseAndOpenProject(),
  save_project: (c) => c.saveProject(false),
  save_project_as: (c) => c.saveProject(true),
  clear_recent: (c) => c.clearRecent(),
  quit: (c) => c.quit(),
  undo: (c) => c.undo(),
  redo: (c) => c.redo(),
  toggle_sidebar: (c) => c.toggleSidebar(),
  toggle_help: (c) => c.toggleHelp(),
  website: (c) => c.openLink('website'),
  manual: (c) => c.openLink('manual'),
  release_notes: (c) => c.openLink('release_notes'),
  feedback: (c) => c.openLink('feedback'),
};

export const RECENT_PREFIX = 'recent:';

/** What the menu still does while editing is blocked: nothing that changes the project or its files. */
const WHILE_BLOCKED: ReadonlySet<string> = new Set([
  WELCOME.menuId,
  ...STEPS.map((step) => step.menuId),
  'toggle_sidebar',
  'toggle_help',
  'website',
  'manual',
  'release_notes',
  'feedback',
  'quit',
]);

/**
 * Runs the action of a menu id; answers false for an id that is not ours. While editing is
 * blocked, an action that would change the project is ours but does nothing.
 */
export function runMenuAction(id: unknown, context: MenuActionContext): boolean {
  if (typeof id !== 'string') return false;
  if (id.startsWith(RECENT_PREFIX)) {
    const path = id.slice(RECENT_PREFIX.length);
    if (path === '') return false;
    if (!context.editingBlocked()) void context.openProject(path);
    return true;
  }
  const action = Object.hasOwn(ACTIONS, id) ? ACTIONS[id] : undefined;
  if (!action) return false;
  if (!context.editingBlocked() || WHILE_BLOCKED.has(id)) void action(context);
  return true;
}

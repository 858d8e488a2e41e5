// The change history as the front end drives it: checkpoints before changes, the captions of
// the undo and redo actions, and the order in which an undo looks for what to act on.

import { derived, get, writable, type Readable } from 'svelte/store';
import { checkpoint, getHistoryState, redoEdit, undoEdit } from '../api/commands';
import { t, textByKey, translate } from '../i18n';
import type { HistoryState } from '../api/records';
import { dataVersion } from './app';
import { refreshUnsaved, reloadAll, stateExchanged } from './data';
import { failureMessage, notifications } from './notifications';
import { resetPenHistory } from './page_state';

export type HistoryKind = 'undo' | 'redo';

/** A page's own undo, used before the change history while that page is shown. */
export interface PageUndoProvider {
  /** The text key of what `undo` would undo, or null when it has nothing. */
  undoLabel(): string | null;
  redoLabel(): string | null;
  undo(): Promise<void>;
  redo(): Promise<void>;
}

const EMPTY_HISTORY: HistoryState = { undo: null, redo: null };

export const historyState = writable<HistoryState>(EMPTY_HISTORY);
export const pageUndoProvider = writable<PageUndoProvider | null>(null);

/**
 * What undo and redo would each act on: the page's label when it has one for that kind, else
 * the change history's. Decided per kind, as `undo` and `redo` decide, so that a caption never
 * names one stack while its action takes from the other.
 */
export const undoLabels: Readable<HistoryState> = derived(
  [historyState, pageUndoProvider],
  ([history, provider]) => ({
    undo: provider?.undoLabel() ?? history.undo,
    redo: provider?.redoLabel() ?? history.redo,
  }),
);

/** Tells the readers of the page's undo that its labels may have changed. */
export function refreshPageUndo(): void {
  pageUndoProvider.update((provider) => provider);
}

/** The caption of an undo or redo action, as "Desfazer «Limpar tudo»"; null without a label. */
export function undoCaption(kind: HistoryKind, label: string | null): string | null {
  if (label === null) return null;
  return translate(kind === 'undo' ? 'history.undoAction' : 'history.redoAction', {
    action: textByKey(label),
  });
}

/** The captions of `undoLabels` in the language in effect, each null when there is nothing to act on. */
export const undoCaptions: Readable<HistoryState> = derived([undoLabels, t], ([labels]) => ({
  undo: undoCaption('undo', labels.undo),
  redo: undoCaption('redo', labels.redo),
}));

/**
 * Sets an undo point before a change. A failure is only logged: the change still goes ahead,
 * without an undo point, rather than being refused over the history.
 */
export async function saveCheckpoint(label: string): Promise<void> {
  try {
    historyState.set(await checkpoint(label));
  } catch (error) {
    console.error('Erro ao guardar o ponto de restauro:', error);
  }
}

export async function refreshHistory(): Promise<void> {
  try {
    historyState.set(await getHistoryState());
  } catch {
    historyState.set(EMPTY_HISTORY);
  }
}

/**
 * After the native state was exchanged for a snapshot: everything on screen is read anew. A
 * failed reload is shown, and the page is still rebuilt, so that it never goes on showing the
 * state from before the move as if nothing had happened.
 */
export async function afterHistoryMove(answer: HistoryState): Promise<void> {
  historyState.set(answer);
  stateExchanged();
  resetPenHistory();
  try {
    await reloadAll();
  } catch (error) {
    notifications.error(translate('reload.failed', { error: failureMessage(error) }));
  }
  await refreshUnsaved();
  dataVersion.update((version) => version + 1);
}

// ---- Undo and redo ---------------------------------------------------------------------------

const NOT_TEXT_INPUTS = new Set(['checkbox', 'radio', 'button', 'submit', 'range', 'color', 'file']);

interface FocusedElement {
  tagName?: string;
  type?: string;
  isContentEditable?: boolean;
}

/** Whether the element edits text, so that an undo belongs to its own typing. */
export function editsText(element: FocusedElement | null | undefined): boolean {
  if (!element) return false;
  if (element.isContentEditable) return true;
  const tag = element.tagName?.toUpperCase();
  if (tag === 'TEXTAREA') return true;
  return tag === 'INPUT' && !NOT_TEXT_INPUTS.has((element.type ?? 'text').toLowerCase());
}

interface EditingDocument {
  activeElement: FocusedElement | null;
  execCommand(command: string): boolean;
}

function editingDocument(): EditingDocument | null {
  return (globalThis as { document?: EditingDocument }).document ?? null;
}

// One move of the history at a time: a second undo waits for the first, reload included, so
// two reloads can never finish out of order and leave the older data on screen.
let moves: Promise<unknown> = Promise.resolve();

function queueMove(move: () => Promise<void>): Promise<void> {
  const next = moves.then(move);
  moves = next.catch(() => {});
  return next;
}

function historyMove(kind: HistoryKind): Promise<void> {
  const doc = editingDocument();
  if (doc && editsText(doc.activeElement)) {
    doc.execCommand(kind);
    return Promise.resolve();
  }
  return queueMove(async () => {
    const provider = get(pageUndoProvider);
    const pageLabel = provider ? (kind === 'undo' ? provider.undoLabel() : provider.redoLabel()) : null;
    if (provider && pageLabel !== null) {
      await (kind === 'undo' ? provider.undo() : provider.redo());
      refreshPageUndo();
      return;
    }
    if (get(historyState)[kind] === null) return;
    let answer: HistoryState;
    try {
      answer = await (kind === 'undo' ? undoEdit() : redoEdit());
    } catch (error) {
      // Refused when the stacks changed behind the labels shown: show them as they are now.
      await refreshHistory();
      throw error;
    }
    await afterHistoryMove(answer);
  });
}

/** Undoes the typing in a focused text field, else the page's own last change, else the history's. */
export function undo(): Promise<void> {
  return historyMove('undo');
}

export function redo(): Promise<void> {
  return historyMove('redo');
}

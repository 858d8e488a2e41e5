// Toasts: short notices in a column at the top right, in the order they were added. Each closes
// by itself when its duration has passed; a duration of 0 keeps it until it is closed.

import { writable, type Readable } from 'svelte/store';
import { translate, type TextKey } from '../i18n';

export type ToastType = 'success' | 'error' | 'info' | 'warning';

export interface ToastAction {
  label: string;
  run: () => unknown;
}

export interface Toast {
  id: string;
  type: ToastType;
  message: string;
  /** Milliseconds; 0 until closed. */
  duration: number;
  action?: ToastAction;
}

export const TOAST_DURATIONS = {
  success: 4000,
  error: 0,
  info: 4000,
  warning: 5000,
  /** Long enough to reach the action, and not changeable: the undo must stay offered that long. */
  undoable: 10000,
} as const;

export interface Notifications extends Readable<Toast[]> {
  success(message: string, duration?: number): string;
  error(message: string, duration?: number): string;
  info(message: string, duration?: number): string;
  warning(message: string, duration?: number): string;
  /** An info toast with an action, such as undoing what was just done. */
  undoable(message: string, actionLabel: string, action: () => unknown): string;
  remove(id: string): void;
  clear(): void;
}

function createNotifications(): Notifications {
  const list = writable<Toast[]>([]);
  const timers = new Map<string, ReturnType<typeof setTimeout>>();
  // Only grows during the page's life, so an id never names two toasts.
  let counter = 0;

  function remove(id: string) {
    const timer = timers.get(id);
    if (timer !== undefined) clearTimeout(timer);
    timers.delete(id);
    list.update((toasts) => toasts.filter((toast) => toast.id !== id));
  }

  function add(type: ToastType, message: string, duration: number, action?: ToastAction): string {
    counter += 1;
    const id = `notification-${counter}`;
    const toast: Toast = action ? { id, type, message, duration, action } : { id, type, message, duration };
    list.update((toasts) => [...toasts, toast]);
    if (duration > 0)
      timers.set(
        id,
        setTimeout(() => remove(id), duration),
      );
    return id;
  }

  return {
    subscribe: list.subscribe,
    success: (message, duration = TOAST_DURATIONS.success) => add('success', message, duration),
    error: (message, duration = TOAST_DURATIONS.error) => add('error', message, duration),
    info: (message, duration = TOAST_DURATIONS.info) => add('info', message, duration),
    warning: (message, duration = TOAST_DURATIONS.warning) => add('warning', message, duration),
    undoable: (message, label, run) => add('info', message, TOAST_DURATIONS.undoable, { label, run }),
    remove,
    clear() {
      for (const timer of timers.values()) clearTimeout(timer);
      timers.clear();
      list.set([]);
    },
  };
}

export const notifications = createNotifications();

/** The text of a failure as a toast shows it: native failures arrive as plain text. */
export function failureMessage(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/**
 * The error toast of a failed page action: the text of `key`, ": " and the failure text. The
 * failure is written to the console as well, after `consoleText` (the key's text unless the
 * action names its own), where the error log's readers look for it.
 */
export function errorToast(
  error: unknown,
  key: TextKey = 'common.error',
  consoleText = translate(key),
): string {
  console.error(consoleText, error);
  return notifications.error(`${translate(key)}: ${failureMessage(error)}`);
}

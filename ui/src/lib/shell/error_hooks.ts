// Script errors and unhandled rejections of the main window go to the native error log, where
// they outlive the web view.

import { logFrontendError } from '../api/commands';

interface ErrorLike {
  message?: unknown;
  filename?: unknown;
  lineno?: unknown;
  error?: unknown;
}

function stackOf(value: unknown): string {
  const stack = (value as { stack?: unknown } | null | undefined)?.stack;
  return typeof stack === 'string' ? stack : '';
}

function textOf(value: unknown): string {
  return value === undefined || value === null ? '' : String(value);
}

export function errorEventMessage(event: ErrorLike): string {
  return `${textOf(event.message)} @ ${textOf(event.filename)}:${textOf(event.lineno)} ${stackOf(event.error)}`;
}

export function rejectionMessage(reason: unknown): string {
  if (typeof reason === 'string') return `Promessa rejeitada: ${reason}`;
  const message = (reason as { message?: unknown } | null | undefined)?.message;
  return `Promessa rejeitada: ${textOf(message)} ${stackOf(reason)}`;
}

let installed = false;

/** Installed once per page and never removed; the web view still handles the error itself. */
export function installErrorHooks(target: Window = window): void {
  if (installed) return;
  installed = true;
  target.addEventListener('error', (event) => void logFrontendError(errorEventMessage(event)));
  target.addEventListener(
    'unhandledrejection',
    (event) => void logFrontendError(rejectionMessage(event.reason)),
  );
}

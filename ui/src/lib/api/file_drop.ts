// Files dragged onto the main window from the desktop. Both backends send one event for them:
// "file-drop" with {phase, paths (only with "drop"), position {x, y}}, the position measured
// from the web view's top-left corner in device pixels (CSS pixels times the scale factor).

import { host, type Unlisten } from './host';

export const FILE_DROP_EVENT = 'file-drop';

export type DropPhase = 'over' | 'leave' | 'drop';

export interface FileDropEvent {
  phase: DropPhase;
  /** The dropped files in their order; empty unless the phase is "drop". */
  paths: string[];
  position: { x: number; y: number };
}

const PHASES: readonly string[] = ['over', 'leave', 'drop'];

/** The event's payload as the page uses it, or null when it is not one. */
export function readFileDrop(payload: unknown): FileDropEvent | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const { phase, paths, position } = payload as Record<string, unknown>;
  if (typeof phase !== 'string' || !PHASES.includes(phase)) return null;
  if (typeof position !== 'object' || position === null) return null;
  const { x, y } = position as Record<string, unknown>;
  if (typeof x !== 'number' || typeof y !== 'number' || !Number.isFinite(x) || !Number.isFinite(y))
    return null;
  let files: string[] = [];
  if (phase === 'drop') {
    if (!Array.isArray(paths) || !paths.every((p) => typeof p === 'string')) return null;
    files = paths as string[];
  }
  return { phase: phase as DropPhase, paths: files, position: { x, y } };
}

/**
 * Subscribes `handler` to the window's file drops; resolves with the function that ends the
 * subscription, or rejects with the reason it could not be made (outside the host no file can
 * be dropped). Payloads that are not a drop are left out.
 */
export async function subscribeFileDrops(handler: (drop: FileDropEvent) => void): Promise<Unlisten> {
  const transport = host();
  if (!transport.inHost) throw 'not inside the Delva host: no file can be dropped';
  return transport.listen(FILE_DROP_EVENT, (payload) => {
    const drop = readFileDrop(payload);
    if (drop) handler(drop);
  });
}

// Opt-in usage statistics of the main window: that the program was opened, and that a page
// error escaped (a short signature of its message, never the message). Events wait in local
// storage, across runs, and go to the maker's service in batches through the native side's
// web requests. Nothing is recorded or sent without the user's agreement, nor while the build
// carries no service address or key.

import { get } from 'svelte/store';
import { hostFetch } from '../api/http';
import { apiConfig, appConfig } from '../stores/config';

export const OPT_IN_KEY = 'delva_telemetry_opt_in';
export const QUEUE_KEY = 'delva_telemetry_queue';
export const MACHINE_ID_KEY = 'delva_machine_id';
export const QUEUE_LIMIT = 200;

export type UsageType = 'app_open' | 'crash';

export interface UsageEvent {
  type: UsageType;
  name?: string;
  occurred_at: string;
  meta?: Record<string, unknown>;
}

export interface UsageBatch {
  machine_id: string;
  app_version: string;
  os_info: string;
  events: UsageEvent[];
}

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

function readItem(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function writeItem(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // A full or locked storage loses the events; nothing else depends on them.
  }
}

function isEvent(value: unknown): value is UsageEvent {
  if (value === null || typeof value !== 'object') return false;
  const e = value as Record<string, unknown>;
  return typeof e.type === 'string' && typeof e.occurred_at === 'string';
}

export function readQueue(): UsageEvent[] {
  const text = readItem(QUEUE_KEY);
  if (text === null) return [];
  try {
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? parsed.filter(isEvent) : [];
  } catch {
    return [];
  }
}

function storeQueue(queue: UsageEvent[]): void {
  writeItem(QUEUE_KEY, JSON.stringify(queue));
}

export function isOptedIn(): boolean {
  return readItem(OPT_IN_KEY) === 'true';
}

export async function setOptIn(agreed: boolean): Promise<void> {
  writeItem(OPT_IN_KEY, agreed ? 'true' : 'false');
  if (agreed) await flush();
}

/** The djb2 hash of the text's UTF-16 units, as unsigned lower-case hexadecimal. */
export function crashSignature(text: string): string {
  let hash = 5381;
  for (let i = 0; i < text.length; i++) hash = (Math.imul(hash, 33) + text.charCodeAt(i)) | 0;
  return (hash >>> 0).toString(16);
}

export function osInfo(userAgent: string): string {
  if (userAgent.includes('Mac')) return 'macOS';
  if (userAgent.includes('Windows')) return 'Windows';
  if (userAgent.includes('Linux')) return 'Linux';
  return 'Unknown';
}

function randomHex(bytes: number): string {
  const values = new Uint8Array(bytes);
  crypto.getRandomValues(values);
  return Array.from(values, (b) => b.toString(16).padStart(2, '0')).join('');
}

/** The installation's identifier: 64 hexadecimal characters, made once and kept. */
export function machineId(): string {
  const stored = readItem(MACHINE_ID_KEY);
  if (stored !== null && /^[0-9a-fA-F]{64}$/.test(stored)) return stored;
  const made = randomHex(32);
  writeItem(MACHINE_ID_KEY, made);
  return made;
}

export function userAgentFor(version: string): string {
  return `Kavon-Delva/${version || '0.0.0'} (Delva host; WebKitGTK)`;
}

// Members in the order the service reads them; a member without a value is left out.
function makeEvent(type: UsageType, name?: string, meta?: Record<string, unknown>): UsageEvent {
  const event: UsageEvent = { type } as UsageEvent;
  if (name !== undefined) event.name = name;
  event.occurred_at = new Date().toISOString();
  if (meta !== undefined) event.meta = meta;
  return event;
}

export async function recordUsage(
  type: UsageType,
  name?: string,
  meta?: Record<string, unknown>,
): Promise<void> {
  if (!isOptedIn()) return;
  const queue = readQueue();
  queue.push(makeEvent(type, name, meta));
  storeQueue(queue.slice(-QUEUE_LIMIT));
  await flush();
}

export function recordCrash(meta: Record<string, unknown>): Promise<void> {
  return recordUsage('crash', undefined, meta);
}

function crashMeta(text: string): Record<string, unknown> {
  return { sig: crashSignature(text), app_version: get(appConfig).version };
}

/** The main window's page-error listeners and its "app_open"; gives the removal of the listeners. */
export function installUsageHooks(
  target: Pick<Window, 'addEventListener' | 'removeEventListener'> = window,
): () => void {
  const onError = (event: Event) => {
    const message = (event as ErrorEvent).message;
    void recordCrash(crashMeta(message ? message : 'error'));
  };
  const onRejection = (event: Event) => {
    const reason = (event as PromiseRejectionEvent).reason;
    void recordCrash(crashMeta(reason === undefined || reason === null ? 'rejection' : String(reason)));
  };
  target.addEventListener('error', onError);
  target.addEventListener('unhandledrejection', onRejection);
  void recordUsage('app_open');
  return () => {
    target.removeEventListener('error', onError);
    target.removeEventListener('unhandledrejection', onRejection);
  };
}

// Removes each sent event once, by its content: events recorded meanwhile stay, and one that
// another flush already took is not taken twice.
function withoutSent(queue: UsageEvent[], sent: UsageEvent[]): UsageEvent[] {
  const pending = new Map<string, number>();
  for (const e of sent) {
    const key = JSON.stringify(e);
    pending.set(key, (pending.get(key) ?? 0) + 1);
  }
  return queue.filter((e) => {
    const key = JSON.stringify(e);
    const left = pending.get(key) ?? 0;
    if (left === 0) return true;
    pending.set(key, left - 1);
    return false;
  });
}

let flushing = false;

// One window at a time: the windows share the stored queue.
async function exclusively(work: () => Promise<void>): Promise<void> {
  const locks = typeof navigator === 'undefined' ? undefined : navigator.locks;
  if (!locks) return work();
  await locks.request('delva_telemetry_flush', { ifAvailable: true }, async (lock) => {
    if (lock) await work();
  });
}

async function send(): Promise<void> {
  const sent = readQueue();
  if (sent.length === 0) return;
  const api = get(apiConfig);
  const version = get(appConfig).version;
  const batch: UsageBatch = {
    machine_id: machineId(),
    app_version: version,
    os_info: osInfo(typeof navigator === 'undefined' ? '' : navigator.userAgent),
    events: sent,
  };
  let ok = false;
  try {
    const response = await hostFetch(api.baseUrl + api.endpoints.telemetry, {
      method: 'POST',
      headers: {
        'Content-Type': 'application/json',
        Accept: 'application/json',
        'X-API-Key': api.apiKey,
        'User-Agent': userAgentFor(version),
      },
      body: JSON.stringify(batch),
    });
    ok = response.status >= 200 && response.status <= 299;
  } catch {
    // Unsent: the queue waits for the next flush.
  }
  if (ok) storeQueue(withoutSent(readQueue(), sent));
}

/** Sends the queue when agreed, configured and not already under way in this window. */
export async function flush(): Promise<void> {
  if (!isOptedIn() || flushing) return;
  if (readQueue().length === 0) return;
  const api = get(apiConfig);
  if (!api.apiKey || !api.baseUrl) return;
  flushing = true;
  try {
    await exclusively(send);
  } finally {
    flushing = false;
  }
}

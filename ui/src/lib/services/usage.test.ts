import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, type Transport } from '../api/host';
import { apiConfig, appConfig } from '../stores/config';
import {
  MACHINE_ID_KEY,
  OPT_IN_KEY,
  QUEUE_KEY,
  crashSignature,
  flush,
  installUsageHooks,
  machineId,
  osInfo,
  readQueue,
  recordUsage,
  setOptIn,
  type UsageEvent,
} from './usage';

class MemoryStorage {
  items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, String(value));
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
}

interface Sent {
  url: string;
  headers: Record<string, string>;
  body: { machine_id: string; app_version: string; os_info: string; events: UsageEvent[] };
}

// The native web request, as the page's host sees it: answers each send with `status`, after
// `hold` resolves when one is given.
function fakeService(status = 200) {
  const sent: Sent[] = [];
  let hold: Promise<void> | null = null;
  const transport: Transport = {
    kind: 'web',
    inHost: true,
    listen: () => () => {},
    async invoke(name, args) {
      const a = args as Record<string, unknown>;
      if (name === 'plugin:http|fetch') {
        sent.push({
          url: a.url as string,
          headers: Object.fromEntries(a.headers as [string, string][]),
          body: JSON.parse(atob(a.body as string)),
        });
        return sent.length;
      }
      if (name === 'plugin:http|fetch_send') {
        if (hold) await hold;
        return { status, statusText: '', url: '', headers: [], rid: a.rid };
      }
      if (name === 'plugin:http|fetch_read_body') return '';
      return null;
    },
  };
  setTransport(transport);
  return {
    sent,
    holdUntil(p: Promise<void>) {
      hold = p;
    },
  };
}

let storage: MemoryStorage;

beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
  vi.stubGlobal('navigator', { userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15' });
  appConfig.set({ name: 'Kavon Delva', version: '4.2.0', vendor: 'TARLO' });
  apiConfig.set({
    baseUrl: 'https://api.tarlo.pt/api/delva/v1',
    apiKey: 'delva_live_x',
    endpoints: { telemetry: '/telemetry' },
  });
});

afterEach(() => {
  setTransport(null);
  vi.unstubAllGlobals();
});

const queued = (n: number): UsageEvent[] =>
  Array.from({ length: n }, (_, i) => ({
    type: 'app_open',
    occurred_at: `2026-12-19T10:00:00.${String(i).padStart(3, '0')}Z`,
  }));

describe('recording', () => {
  it('stores nothing without the agreement', async () => {
    const service = fakeService();
    await recordUsage('app_open');
    const off = installUsageHooks(new EventTarget() as unknown as Window);
    off();
    expect(storage.getItem(QUEUE_KEY)).toBeNull();
    expect(service.sent).toHaveLength(0);
  });

  it('keeps the newest 200 events', async () => {
    storage.setItem(OPT_IN_KEY, 'true');
    apiConfig.set({ baseUrl: '', apiKey: '', endpoints: { telemetry: '/telemetry' } });
    storage.setItem(QUEUE_KEY, JSON.stringify(queued(200)));
    await recordUsage('crash', undefined, { sig: 'b885c8b', app_version: '4.2.0' });
    const queue = readQueue();
    expect(queue).toHaveLength(200);
    expect(queue[0].occurred_at).toBe('2026-12-19T10:00:00.001Z');
    expect(queue[199].type).toBe('crash');
  });

  it('writes the members in order and leaves out those without a value', async () => {
    storage.setItem(OPT_IN_KEY, 'true');
    apiConfig.set({ baseUrl: '', apiKey: '', endpoints: { telemetry: '/telemetry' } });
    await recordUsage('app_open');
    await recordUsage('crash', 'n', { sig: 's', app_version: '4.2.0' });
    const stored = JSON.parse(storage.getItem(QUEUE_KEY)!);
    expect(Object.keys(stored[0])).toEqual(['type', 'occurred_at']);
    expect(Object.keys(stored[1])).toEqual(['type', 'name', 'occurred_at', 'meta']);
    expect(stored[0].occurred_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  it('records page errors and rejections with their signatures only', async () => {
    storage.setItem(OPT_IN_KEY, 'true');
    apiConfig.set({ baseUrl: '', apiKey: '', endpoints: { telemetry: '/telemetry' } });
    const target = new EventTarget();
    const off = installUsageHooks(target as unknown as Window);
    target.dispatchEvent(Object.assign(new Event('error'), { message: 'abc' }));
    target.dispatchEvent(new Event('error'));
    target.dispatchEvent(Object.assign(new Event('unhandledrejection'), { reason: undefined }));
    off();
    target.dispatchEvent(Object.assign(new Event('error'), { message: 'after' }));
    await Promise.resolve();
    expect(readQueue().map((e) => [e.type, e.meta])).toEqual([
      ['app_open', undefined],
      ['crash', { sig: 'b885c8b', app_version: '4.2.0' }],
      ['crash', { sig: crashSignature('error'), app_version: '4.2.0' }],
      ['crash', { sig: crashSignature('rejection'), app_version: '4.2.0' }],
    ]);
  });
});

describe('the signature and the identity', () => {
  it.each([
    ['abc', 'b885c8b'],
    ['', '1505'],
    ['é', (((5381 * 33 + 0xe9) | 0) >>> 0).toString(16)],
  ])('signs %j as %s', (text, sig) => {
    expect(crashSignature(text)).toBe(sig);
  });

  it('wraps at 32 bits and writes the pattern unsigned', () => {
    expect(crashSignature('x'.repeat(100))).toMatch(/^[0-9a-f]{1,8}$/);
  });

  it('makes a 64-hex machine id once and replaces a broken one', () => {
    const made = machineId();
    expect(made).toMatch(/^[0-9a-f]{64}$/);
    expect(machineId()).toBe(made);
    storage.setItem(MACHINE_ID_KEY, 'abc');
    expect(machineId()).not.toBe('abc');
    expect(storage.getItem(MACHINE_ID_KEY)).toMatch(/^[0-9a-f]{64}$/);
  });

  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'macOS'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'Windows'],
    ['Mozilla/5.0 (X11; Linux x86_64)', 'Linux'],
    ['curl/8', 'Unknown'],
  ])('names the system of %s', (agent, name) => {
    expect(osInfo(agent)).toBe(name);
  });
});

describe('flushing', () => {
  it('sends every queued event on agreeing, with the headers, and empties the queue', async () => {
    const service = fakeService();
    storage.setItem(QUEUE_KEY, JSON.stringify(queued(3)));
    await setOptIn(true);
    expect(storage.getItem(OPT_IN_KEY)).toBe('true');
    expect(service.sent).toHaveLength(1);
    const [request] = service.sent;
    expect(request.url).toBe('https://api.tarlo.pt/api/delva/v1/telemetry');
    expect(request.headers['user-agent']).toMatch(/^Kavon-Delva\/4\.2\.0 \(.+\)$/);
    expect(request.headers['x-api-key']).toBe('delva_live_x');
    expect(request.headers['content-type']).toBe('application/json');
    expect(request.headers.accept).toBe('application/json');
    expect(Object.keys(request.body)).toEqual(['machine_id', 'app_version', 'os_info', 'events']);
    expect(request.body.machine_id).toMatch(/^[0-9a-f]{64}$/);
    expect(request.body.os_info).toBe('Linux');
    expect(request.body.events).toEqual(queued(3));
    expect(storage.getItem(QUEUE_KEY)).toBe('[]');
  });

  it('keeps events recorded during a send and sends one batch at a time', async () => {
    const service = fakeService();
    storage.setItem(OPT_IN_KEY, 'true');
    storage.setItem(QUEUE_KEY, JSON.stringify(queued(2)));
    let release!: () => void;
    service.holdUntil(new Promise<void>((r) => (release = r)));
    const first = flush();
    await vi.waitFor(() => expect(service.sent).toHaveLength(1));
    await recordUsage('app_open');
    await flush();
    expect(service.sent).toHaveLength(1);
    release();
    await first;
    const left = readQueue();
    expect(left).toHaveLength(1);
    expect(left[0].occurred_at).not.toMatch(/^2026-12-19T10:00:00/);
  });

  it.each([
    ['a refused answer', 500],
    ['a redirect', 302],
  ])('leaves the queue after %s', async (_, status) => {
    const service = fakeService(status);
    storage.setItem(OPT_IN_KEY, 'true');
    storage.setItem(QUEUE_KEY, JSON.stringify(queued(2)));
    await flush();
    expect(service.sent).toHaveLength(1);
    expect(readQueue()).toEqual(queued(2));
  });

  it.each([
    ['no key', { apiKey: '' }],
    ['no address', { baseUrl: '' }],
  ])('sends nothing with %s', async (_, change) => {
    const service = fakeService();
    apiConfig.update((c) => ({ ...c, ...change }));
    storage.setItem(QUEUE_KEY, JSON.stringify(queued(2)));
    await setOptIn(true);
    await recordUsage('app_open');
    expect(service.sent).toHaveLength(0);
    expect(readQueue()).toHaveLength(3);
  });

  it('withdrawing the agreement keeps the queue for later', async () => {
    const service = fakeService();
    storage.setItem(QUEUE_KEY, JSON.stringify(queued(1)));
    await setOptIn(false);
    await recordUsage('app_open');
    await flush();
    expect(service.sent).toHaveLength(0);
    expect(readQueue()).toEqual(queued(1));
    expect(storage.getItem(OPT_IN_KEY)).toBe('false');
  });

  it('reads an unreadable queue as empty', () => {
    storage.setItem(QUEUE_KEY, '{broken');
    expect(readQueue()).toEqual([]);
  });
});

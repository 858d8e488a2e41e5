import { afterEach, describe, expect, it, vi } from 'vitest';
import { setTransport, type Transport } from './host';
import { hostFetch, REQUEST_CANCELLED } from './http';

interface Call {
  name: string;
  args: Record<string, unknown>;
}

function fakeHost(answer: (call: Call) => unknown): { calls: Call[] } {
  const calls: Call[] = [];
  const transport: Transport = {
    kind: 'web',
    inHost: true,
    invoke: async (name, args) => {
      const call = { name, args: (args ?? {}) as Record<string, unknown> };
      calls.push(call);
      return answer(call);
    },
    listen: () => () => {},
  };
  setTransport(transport);
  return { calls };
}

afterEach(() => setTransport(null));

describe('hostFetch', () => {
  it("carries headers a browser engine's Request drops (User-Agent) to the native request", async () => {
    // As some engines do: the Request keeps User-Agent for itself.
    class DroppingRequest extends Request {
      constructor(input: RequestInfo | URL, init?: RequestInit) {
        const headers = new Headers(init?.headers);
        headers.delete('user-agent');
        super(input, { ...init, headers });
      }
    }
    vi.stubGlobal('Request', DroppingRequest);
    try {
      const { calls } = fakeHost(({ name }) => {
        if (name === 'plugin:http|fetch') return 1;
        if (name === 'plugin:http|fetch_send')
          return { status: 200, statusText: 'OK', url: '', headers: [], rid: 1 };
        return '';
      });
      await hostFetch('https://svc.example/x', {
        headers: { 'User-Agent': 'Kavon-Delva/4.2.0 (x)', 'X-A': '1' },
      });
      expect(
        new Request('https://svc.example/x', { headers: { 'User-Agent': 'u' } }).headers.has('user-agent'),
      ).toBe(false);
      expect(calls[0].args.headers).toEqual(
        expect.arrayContaining([
          ['user-agent', 'Kavon-Delva/4.2.0 (x)'],
          ['x-a', '1'],
        ]),
      );
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('sends the request natively and gives a browser Response', async () => {
    const { calls } = fakeHost(({ name }) => {
      if (name === 'plugin:http|fetch') return 7;
      if (name === 'plugin:http|fetch_send')
        return {
          status: 201,
          statusText: 'Created',
          url: 'https://svc.example/x',
          headers: [['x-a', '1']],
          rid: 7,
        };
      if (name === 'plugin:http|fetch_read_body') return btoa('{"ok":true}');
      throw new Error('unexpected ' + name);
    });
    const response = await hostFetch('https://svc.example/x', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{"a":1}',
      maxRedirections: 0,
      connectTimeout: 5000,
    });
    expect(response.status).toBe(201);
    expect(response.statusText).toBe('Created');
    expect(response.url).toBe('https://svc.example/x');
    expect(response.headers.get('x-a')).toBe('1');
    expect(await response.json()).toEqual({ ok: true });
    expect(calls.map((c) => c.name)).toEqual([
      'plugin:http|fetch',
      'plugin:http|fetch_send',
      'plugin:http|fetch_read_body',
    ]);
    expect(calls[0].args).toMatchObject({
      url: 'https://svc.example/x',
      method: 'POST',
      body: btoa('{"a":1}'),
      maxRedirections: 0,
      connectTimeout: 5000,
    });
    expect(calls[0].args.headers).toContainEqual(['content-type', 'application/json']);
    expect(calls[1].args).toEqual({ rid: 7 });
  });

  it('fails with the host refusal text', async () => {
    fakeHost(() => Promise.reject('url not allowed on the configured scope: http://x/'));
    await expect(hostFetch('http://x/')).rejects.toBe('url not allowed on the configured scope: http://x/');
  });

  it('cancels the native request when the signal aborts', async () => {
    const controller = new AbortController();
    let release: (value: unknown) => void = () => {};
    const { calls } = fakeHost(({ name }) => {
      if (name === 'plugin:http|fetch') return 3;
      if (name === 'plugin:http|fetch_send') return new Promise((resolve) => (release = resolve));
      return null;
    });
    const pending = hostFetch('https://svc.example/x', { signal: controller.signal });
    await new Promise((r) => setTimeout(r, 0));
    controller.abort();
    release({ status: 200, statusText: 'OK', url: '', headers: [], rid: 3 });
    await expect(pending).rejects.toThrow(REQUEST_CANCELLED);
    expect(calls.some((c) => c.name === 'plugin:http|fetch_cancel' && c.args.rid === 3)).toBe(true);
  });

  it('refuses at once when the signal has already aborted', async () => {
    const { calls } = fakeHost(() => null);
    const controller = new AbortController();
    controller.abort();
    await expect(hostFetch('https://svc.example/x', { signal: controller.signal })).rejects.toThrow(
      REQUEST_CANCELLED,
    );
    expect(calls).toEqual([]);
  });
});

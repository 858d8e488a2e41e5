import { readFileSync } from 'node:fs';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  createGtkTransport,
  createWebTransport,
  setTransport,
  takeToken,
  windowFeatures,
  TOKEN_STORAGE_KEY,
  invoke,
  messageDialog,
  closeWindow,
  emit,
  shellCommand,
  type NativeBridge,
  type WebEnvironment,
} from './host';

const TOKEN = 'ab'.repeat(32);

class FakeEventSource {
  static last: FakeEventSource | null = null;
  listeners = new Map<string, ((event: MessageEvent) => void)[]>();
  closed = false;
  constructor(readonly url: string) {
    FakeEventSource.last = this;
  }
  addEventListener(type: string, listener: (event: MessageEvent) => void) {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), listener]);
  }
  close() {
    this.closed = true;
  }
  /** What the server's stream would deliver: `event: type` with `data: data`. */
  send(type: string, data: string) {
    for (const listener of this.listeners.get(type) ?? []) listener({ data } as MessageEvent);
  }
}

function environment(href: string, stored: Record<string, string> = {}) {
  const storage = new Map(Object.entries(stored));
  const replaced: string[] = [];
  const responses: Response[] = [];
  const env = {
    location: { href },
    history: {
      state: { 'sveltekit:index': 0 },
      replaceState(_data: unknown, _unused: string, url?: string) {
        replaced.push(url ?? '');
      },
    },
    sessionStorage: {
      getItem: (key: string) => storage.get(key) ?? null,
      setItem: (key: string, value: string) => void storage.set(key, value),
    },
    fetch: vi.fn(async (_input: string, _init: RequestInit) => responses.shift() ?? new Response('null')),
    EventSource: FakeEventSource,
    openWindow: vi.fn(() => ({})),
    closeWindow: vi.fn(),
  } satisfies WebEnvironment;
  return { env, storage, replaced, responses };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => {
  setTransport(null);
  vi.restoreAllMocks();
});

describe('the web token', () => {
  it('is taken from the URL once, kept for reloads and removed from the address', () => {
    const first = environment(`http://127.0.0.1:4000/?token=${TOKEN}`);
    expect(takeToken(first.env)).toBe(TOKEN);
    expect(first.storage.get(TOKEN_STORAGE_KEY)).toBe(TOKEN);
    expect(first.replaced).toEqual(['/']);

    // The reload: the address no longer has it, the session does.
    const reload = environment('http://127.0.0.1:4000/', Object.fromEntries(first.storage));
    expect(takeToken(reload.env)).toBe(TOKEN);
    expect(reload.replaced).toEqual([]);
  });

  const addresses: [string, string][] = [
    [`http://127.0.0.1:4000/settings?token=${TOKEN}`, '/settings'],
    [`http://127.0.0.1:4000/about?pane=general&token=${TOKEN}#top`, '/about?pane=general#top'],
  ];

  it.each(addresses)('leaves the rest of %s in place', (href, kept) => {
    const { env, replaced } = environment(href);
    expect(takeToken(env)).toBe(TOKEN);
    expect(replaced).toEqual([kept]);
  });

  it("prefers the address's token to the stored one", () => {
    // A secondary window starts with a copy of its opener's session storage.
    const { env, storage } = environment('http://127.0.0.1:4000/settings?token=cd', {
      [TOKEN_STORAGE_KEY]: TOKEN,
    });
    expect(takeToken(env)).toBe('cd');
    expect(storage.get(TOKEN_STORAGE_KEY)).toBe('cd');
  });

  it('is missing when neither the address nor the session has one', () => {
    expect(takeToken(environment('http://localhost:5173/').env)).toBeNull();
  });

  it('still works for the page when session storage refuses', () => {
    const { env } = environment(`http://127.0.0.1:4000/?token=${TOKEN}`);
    env.sessionStorage.setItem = () => {
      throw new Error('denied');
    };
    expect(takeToken(env)).toBe(TOKEN);
  });
});

describe('web transport calls', () => {
  it('posts the arguments with the token and answers the JSON result', async () => {
    const { env, responses } = environment('http://127.0.0.1:4000/');
    responses.push(new Response('["a.delva","b.xml"]', { status: 200 }));
    const transport = createWebTransport(TOKEN, env);
    expect(transport.inHost).toBe(true);
    await expect(
      transport.invoke('load_attributes', { path: '/a b.xml', isOriginal: true }),
    ).resolves.toEqual(['a.delva', 'b.xml']);
    const [url, init] = env.fetch.mock.calls[0];
    expect(url).toBe('/ipc/load_attributes');
    expect(init.method).toBe('POST');
    expect(init.headers).toEqual({ Authorization: `Bearer ${TOKEN}`, 'Content-Type': 'application/json' });
    expect(init.body).toBe('{"path":"/a b.xml","isOriginal":true}');
  });

  const names: [string, string][] = [
    ['host:app_version', '/ipc/host%3Aapp_version'],
    ['plugin:kavon-shell|open_about', '/ipc/plugin%3Akavon-shell%7Copen_about'],
  ];

  it.each(names)('encodes %s in the path', async (name, path) => {
    const { env } = environment('http://127.0.0.1:4000/');
    await createWebTransport(TOKEN, env).invoke(name);
    expect(env.fetch.mock.calls[0][0]).toBe(path);
    expect(env.fetch.mock.calls[0][1].body).toBe('{}');
  });

  it('answers null for an empty success', async () => {
    const { env, responses } = environment('http://127.0.0.1:4000/');
    responses.push(new Response('', { status: 200 }));
    await expect(createWebTransport(TOKEN, env).invoke('clear_properties')).resolves.toBeNull();
  });

  const refusals: [string, number, string, string][] = [
    ['a failing command', 400, '"Nada para desfazer"', 'Nada para desfazer'],
    ['a refused token', 403, '"Forbidden: missing or invalid token"', 'Forbidden: missing or invalid token'],
    ['an unknown command', 404, '"Command load_attribute not found"', 'Command load_attribute not found'],
    ['a body that is not JSON', 502, 'Bad gateway', 'Bad gateway'],
    ['an empty body', 500, '', 'HTTP 500'],
  ];

  it.each(refusals)('rejects %s with the text', async (_, status, body, text) => {
    const { env, responses } = environment('http://127.0.0.1:4000/');
    responses.push(new Response(body, { status }));
    await expect(createWebTransport(TOKEN, env).invoke('undo_edit')).rejects.toBe(text);
  });

  it('rejects with a text when the server cannot be reached', async () => {
    const { env } = environment('http://127.0.0.1:4000/');
    env.fetch.mockRejectedValueOnce(new TypeError('Failed to fetch'));
    await expect(createWebTransport(TOKEN, env).invoke('undo_edit')).rejects.toBe('Failed to fetch');
  });

  it('sends raw bytes as a byte payload', async () => {
    const { env } = environment('http://127.0.0.1:4000/');
    const bytes = new Uint8Array([1, 2, 3]);
    await createWebTransport(TOKEN, env).invoke('load_properties', bytes);
    const init = env.fetch.mock.calls[0][1];
    expect((init.headers as Record<string, string>)['Content-Type']).toBe('application/octet-stream');
    expect(init.body).toBe(bytes);
  });
});

describe('web transport events', () => {
  it('opens the stream with the token and hands parsed payloads to the listeners', () => {
    const { env } = environment('http://127.0.0.1:4000/');
    const transport = createWebTransport(TOKEN, env);
    const source = FakeEventSource.last!;
    expect(source.url).toBe(`/events?token=${TOKEN}`);
    const seen: unknown[] = [];
    const unlisten = transport.listen('dirty-changed', (payload, event) => seen.push([event, payload]));
    source.send('dirty-changed', 'true');
    unlisten();
    source.send('dirty-changed', 'false');
    expect(seen).toEqual([['dirty-changed', true]]);
  });

  it('wires any event name on first listen', () => {
    const { env } = environment('http://127.0.0.1:4000/');
    const transport = createWebTransport(TOKEN, env);
    const seen: unknown[] = [];
    transport.listen('kavon:pref-changed', (payload) => seen.push(payload));
    FakeEventSource.last!.send(
      'kavon:pref-changed',
      '{"kind":"theme","key":"theme","value":"dark","from":"settings"}',
    );
    expect(seen).toEqual([{ kind: 'theme', key: 'theme', value: 'dark', from: 'settings' }]);
  });

  it('holds the launch files for their first listener', async () => {
    const { env } = environment('http://127.0.0.1:4000/');
    const transport = createWebTransport(TOKEN, env);
    FakeEventSource.last!.send('open-files', '["a.delva","b.xml"]');
    const seen: unknown[] = [];
    transport.listen('open-files', (payload) => seen.push(payload));
    expect(seen).toEqual([]);
    await tick();
    expect(seen).toEqual([['a.delva', 'b.xml']]);

    // Held once only: a later listener sees only what arrives after it.
    const later: unknown[] = [];
    transport.listen('open-files', (payload) => later.push(payload));
    await tick();
    expect(later).toEqual([]);
  });

  it('drops held events for a listener that left before they were handed over', async () => {
    const { env } = environment('http://127.0.0.1:4000/');
    const transport = createWebTransport(TOKEN, env);
    FakeEventSource.last!.send('menu-action', '"save_project"');
    const seen: unknown[] = [];
    transport.listen('menu-action', (payload) => seen.push(payload))();
    await tick();
    expect(seen).toEqual([]);
  });

  it('opens the window the host asks for', () => {
    const { env } = environment('http://127.0.0.1:4000/');
    createWebTransport(TOKEN, env);
    FakeEventSource.last!.send('open-window', '{"label":"settings","url":"/settings?token=cd"}');
    expect(env.openWindow).toHaveBeenCalledWith('/settings?token=cd', 'settings');
  });

  it('opens the window at the size the host gives, centred when asked', () => {
    const { env } = environment('http://127.0.0.1:4000/');
    createWebTransport(TOKEN, env);
    FakeEventSource.last!.send(
      'open-window',
      '{"label":"about","url":"/about?token=ef","width":340,"height":350,"centered":true,"visible":false}',
    );
    expect(env.openWindow).toHaveBeenCalledWith(
      '/about?token=ef',
      'about',
      expect.stringMatching(/^popup,width=340,height=350/),
    );
    expect(
      windowFeatures({ width: 340, height: 350, centered: true }, { availWidth: 1340, availHeight: 950 }),
    ).toBe('popup,width=340,height=350,left=500,top=300');
    expect(windowFeatures({ width: 640, height: 560 }, undefined)).toBe('popup,width=640,height=560');
    expect(windowFeatures({ label: 'x' })).toBeUndefined();
  });

  it('stops the stream and closes the page when the host destroys the window', () => {
    const { env } = environment('http://127.0.0.1:4000/');
    createWebTransport(TOKEN, env);
    const source = FakeEventSource.last!;
    source.send('window-destroyed', 'null');
    expect(source.closed).toBe(true);
    expect(env.closeWindow).toHaveBeenCalled();
  });

  it('keeps delivering to the others when a listener throws', () => {
    const { env } = environment('http://127.0.0.1:4000/');
    const transport = createWebTransport(TOKEN, env);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen: unknown[] = [];
    transport.listen('menu-action', () => {
      throw new Error('broken page');
    });
    transport.listen('menu-action', (payload) => seen.push(payload));
    FakeEventSource.last!.send('menu-action', '"undo"');
    expect(seen).toEqual(['undo']);
  });
});

describe('desktop transport', () => {
  it('passes calls and listeners to the injected bridge', async () => {
    const calls: unknown[] = [];
    const handlers: string[] = [];
    const bridge: NativeBridge = {
      kind: 'gtk',
      invoke: async (name, args) => {
        calls.push([name, args]);
        if (name === 'undo_edit') throw 'Nada para desfazer';
        return 'ok';
      },
      listen: (event) => {
        handlers.push(event);
        return () => {};
      },
    };
    const transport = createGtkTransport(bridge);
    expect(transport.inHost).toBe(true);
    await expect(transport.invoke('get_project_path')).resolves.toBe('ok');
    await expect(transport.invoke('undo_edit', {})).rejects.toBe('Nada para desfazer');
    // The early events are wired at once (the transport holds them); the others pass through.
    expect(handlers).toEqual(['open-files', 'dirty-changed', 'menu-action', 'kavon:settings-intent']);
    transport.listen('kavon:pref-changed', () => {});
    expect(calls).toEqual([
      ['get_project_path', {}],
      ['undo_edit', {}],
    ]);
    expect(handlers.slice(4)).toEqual(['kavon:pref-changed']);
  });
});

// The page script the desktop host injects (host/gtk/bridge.hpp), run against a stand-in of
// the web view: its _event is what the native side calls, its answer the number of listeners.
function nativeBridge(): { bridge: NativeBridge; send: (event: string, payload: unknown) => number } {
  const header = readFileSync(new URL('../../../../host/gtk/bridge.hpp', import.meta.url), 'utf8');
  const script = header.slice(header.indexOf('R"JS(') + 5, header.indexOf(')JS"'));
  const fakeWindow: Record<string, unknown> = {
    webkit: { messageHandlers: { delva: { postMessage: () => {} } } },
  };
  new Function('window', script)(fakeWindow);
  const bridge = fakeWindow.__DELVA_HOST__ as NativeBridge & {
    _event: (event: string, payload: unknown) => number;
  };
  return { bridge, send: (event, payload) => bridge._event(event, payload) };
}

// Both transports as the page sees them, with the native side's way of sending an event and
// of learning whether a close request was heard.
const transports = {
  desktop: () => {
    const { bridge, send } = nativeBridge();
    return {
      page: () => createGtkTransport(bridge),
      send: (event: string, payload: unknown) => void send(event, payload),
      closeUnheard: (event: string) => send(event, null) === 0,
    };
  },
  web: () => {
    const { env } = environment('http://127.0.0.1:4000/');
    return {
      page: () => createWebTransport(TOKEN, env),
      send: (event: string, payload: unknown) => FakeEventSource.last!.send(event, JSON.stringify(payload)),
      closeUnheard: (event: string) => {
        const before = env.fetch.mock.calls.length;
        FakeEventSource.last!.send(event, 'null');
        return env.fetch.mock.calls.slice(before).some(([url]) => url === '/ipc/host%3Awindow_destroy');
      },
    };
  },
};

describe.each(Object.entries(transports))('the early events on the %s transport', (_name, make) => {
  it('holds the launch files sent before the page subscribed, for their first listener', async () => {
    const side = make();
    const transport = side.page();
    side.send('open-files', ['a.delva']);
    side.send('kavon:pref-changed', 'dropped: nobody holds it');
    await tick();
    const seen: unknown[] = [];
    transport.listen('open-files', (payload) => seen.push(payload));
    const prefs: unknown[] = [];
    transport.listen('kavon:pref-changed', (payload) => prefs.push(payload));
    await tick();
    expect(seen).toEqual([['a.delva']]);
    expect(prefs).toEqual([]);
  });

  it('closes a window whose page does not listen for its close request, and holds none', async () => {
    const side = make();
    const transport = side.page();
    await tick();
    expect(side.closeUnheard('window-close-requested')).toBe(true);

    const heard: unknown[] = [];
    const stop = transport.listen('window-close-requested', () => heard.push('asked'));
    await tick();
    expect(heard).toEqual([]); // the earlier request was not held for it
    expect(side.closeUnheard('window-close-requested')).toBe(false);
    expect(heard).toEqual(['asked']);

    stop();
    expect(side.closeUnheard('window-close-requested')).toBe(true);
  });
});

it('the desktop bridge holds what arrives before the page first listens', async () => {
  const { bridge, send } = nativeBridge();
  // After the document loaded, before the page's transport exists.
  expect(send('open-files', ['early.delva'])).toBe(0);
  const transport = createGtkTransport(bridge);
  const seen: unknown[] = [];
  transport.listen('open-files', (payload) => seen.push(payload));
  await tick();
  expect(seen).toEqual([['early.delva']]);
});

describe('host services', () => {
  function recording() {
    const calls: unknown[] = [];
    setTransport({
      kind: 'web',
      inHost: true,
      invoke: async (name, args) => void calls.push([name, JSON.parse(JSON.stringify(args ?? {}))]),
      listen: () => () => {},
    });
    return calls;
  }

  const cases: [string, () => Promise<unknown>, string, unknown][] = [
    [
      'a message dialog',
      () => messageDialog('Guardar?', { kind: 'warning', buttons: ['Guardar', 'Cancelar'] }),
      'host:dialog_message',
      { message: 'Guardar?', kind: 'warning', buttons: ['Guardar', 'Cancelar'] },
    ],
    ['closing this window', () => closeWindow(), 'host:window_close', {}],
    ['closing another window', () => closeWindow('settings'), 'host:window_close', { label: 'settings' }],
    [
      'an event to all',
      () => emit('kavon:pref-changed', { key: 'locale' }),
      'host:emit',
      { event: 'kavon:pref-changed', payload: { key: 'locale' } },
    ],
    [
      'an event to one',
      () => emit('menu-action', 'undo', 'main'),
      'host:emit',
      { event: 'menu-action', payload: 'undo', target: 'main' },
    ],
    [
      'a shell command',
      () => shellCommand('open_settings', { pane: 'general', check: false }),
      'plugin:kavon-shell|open_settings',
      { pane: 'general', check: false },
    ],
    ['a plain call', () => invoke('take_open_files'), 'take_open_files', {}],
  ];

  it.each(cases)('%s is sent with its arguments', async (_, call, name, args) => {
    const calls = recording();
    await call();
    expect(calls).toEqual([[name, args]]);
  });
});

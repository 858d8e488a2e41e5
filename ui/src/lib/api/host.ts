// The one bridge to the native side. Every command, event and host service of the front end
// goes through here, over one of two transports with the same shape:
//
// - desktop: the native side injects window.__DELVA_HOST__ before the page's own scripts and
//   carries calls over its script-message channel;
// - web backend: the page is served over loopback HTTP with a token in its first URL; calls are
//   POST /ipc/NAME with that token, events arrive on the server-sent stream /events.
//
// Outside both (a plain development server) `inHost` is false and every call is refused, so
// pages can skip their host calls and still render.

export type Unlisten = () => void;
export type EventHandler = (payload: unknown, event: string) => void;

/** An argument object, or raw bytes for the few calls that take a byte payload. */
export type InvokeArgs = Record<string, unknown> | ArrayBuffer | ArrayBufferView;

/** What the desktop host injects as window.__DELVA_HOST__. */
export interface NativeBridge {
  readonly kind: string;
  invoke(name: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: EventHandler): Unlisten;
}

export interface Transport {
  readonly kind: 'gtk' | 'web' | 'none';
  /** True under either transport; false only when no native side is there at all. */
  readonly inHost: boolean;
  /** Resolves with the command's JSON answer; rejects with its failure text. */
  invoke(name: string, args?: InvokeArgs): Promise<unknown>;
  listen(event: string, handler: EventHandler): Unlisten;
  /** Headers a request for a window-only asset ("/config.json") carries; none when not needed. */
  readonly assetHeaders?: Record<string, string>;
}

function isBytes(value: unknown): value is ArrayBuffer | ArrayBufferView {
  return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
}

function messageOf(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

// ---- Events sent before the page subscribes ------------------------------------------------

// Events the native side may send before the page has subscribed to them (the launch files at
// start-up, a Settings window's first intent). Both transports hold them for the first
// subscriber of their name, as the host itself holds a page's events until it connects. A close
// request is never held: a page that does not listen for it has its window closed.
const EARLY_EVENTS = ['open-files', 'dirty-changed', 'menu-action', 'kavon:settings-intent'] as const;
const CLOSE_REQUESTED = 'window-close-requested';
const MAX_HELD_PER_EVENT = 64;

function isEarly(event: string): boolean {
  return (EARLY_EVENTS as readonly string[]).includes(event);
}

interface EventHub {
  /** Hands the event to its listeners (or holds it); answers how many saw it. */
  deliver(event: string, payload: unknown): number;
  listen(event: string, handler: EventHandler): Unlisten;
}

function createEventHub(): EventHub {
  const listeners = new Map<string, Set<EventHandler>>();
  const everSubscribed = new Set<string>();
  const held = new Map<string, unknown[]>();
  return {
    deliver(event, payload) {
      const set = listeners.get(event);
      if (set && set.size > 0) {
        for (const handler of Array.from(set)) {
          try {
            handler(payload, event);
          } catch (error) {
            console.error(error);
          }
        }
        return set.size;
      }
      if (!everSubscribed.has(event) && isEarly(event)) {
        const queue = held.get(event) ?? [];
        if (queue.length < MAX_HELD_PER_EVENT) queue.push(payload);
        held.set(event, queue);
      }
      return 0;
    },

    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) {
        set = new Set();
        listeners.set(event, set);
      }
      set.add(handler);
      const first = !everSubscribed.has(event);
      everSubscribed.add(event);
      if (first && held.has(event)) {
        const queue = held.get(event) ?? [];
        held.delete(event);
        // After the caller has its unlisten function, as a live event would arrive.
        queueMicrotask(() => {
          for (const payload of queue) {
            if (!set.has(handler)) return;
            try {
              handler(payload, event);
            } catch (error) {
              console.error(error);
            }
          }
        });
      }
      return () => {
        set.delete(handler);
      };
    },
  };
}

// ---- Desktop -------------------------------------------------------------------------------

export function createGtkTransport(bridge: NativeBridge): Transport {
  const hub = createEventHub();
  for (const event of EARLY_EVENTS) bridge.listen(event, (payload) => hub.deliver(event, payload));
  return {
    kind: 'gtk',
    inHost: true,
    invoke: (name, args) => bridge.invoke(name, args ?? {}),
    // Every other event goes straight to the bridge, which counts the page's own listeners: a
    // close request nobody hears closes the window.
    listen: (event, handler) => (isEarly(event) ? hub.listen(event, handler) : bridge.listen(event, handler)),
  };
}

// ---- Web backend ---------------------------------------------------------------------------

export const TOKEN_STORAGE_KEY = 'delva_web_token';

interface EventSourceLike {
  addEventListener(type: string, listener: (event: MessageEvent) => void): void;
  close(): void;
}

/** The browser services the web transport uses; tests hand in their own. */
export interface WebEnvironment {
  location: { href: string };
  history: { state: unknown; replaceState(data: unknown, unused: string, url?: string): void };
  sessionStorage: { getItem(key: string): string | null; setItem(key: string, value: string): void };
  fetch: (input: string, init: RequestInit) => Promise<Response>;
  EventSource: new (url: string) => EventSourceLike;
  openWindow: (url: string, target: string, features?: string) => unknown;
  closeWindow: () => void;
}

/**
 * The page's token: taken from its URL the first time (then kept in session storage, so that a
 * reload still works, and removed from the visible address), else the stored one.
 */
export function takeToken(
  env: Pick<WebEnvironment, 'location' | 'history' | 'sessionStorage'>,
): string | null {
  const url = new URL(env.location.href);
  const fromUrl = url.searchParams.get('token');
  if (fromUrl) {
    try {
      env.sessionStorage.setItem(TOKEN_STORAGE_KEY, fromUrl);
    } catch {
      // Storage may be off; the token still lives in memory for this page.
    }
    url.searchParams.delete('token');
    env.history.replaceState(env.history.state, '', url.pathname + url.search + url.hash);
    return fromUrl;
  }
  try {
    return env.sessionStorage.getItem(TOKEN_STORAGE_KEY);
  } catch {
    return null;
  }
}

/** The failure text of a refused call: the body is a JSON string, but may be anything. */
function failureText(body: string, status: number): string {
  if (body.trim() === '') return `HTTP ${status}`;
  try {
    const value: unknown = JSON.parse(body);
    return typeof value === 'string' ? value : body;
  } catch {
    return body;
  }
}

/** What the web backend sends with "open-window": the window's description. */
export interface OpenWindowRequest {
  label?: unknown;
  url?: unknown;
  width?: unknown;
  height?: unknown;
  centered?: unknown;
}

/** The part of a window's description that window.open can express: its size and centring. */
export function windowFeatures(
  request: OpenWindowRequest,
  screen: { availWidth: number; availHeight: number } | undefined = globalThis.screen,
): string | undefined {
  const { width, height } = request;
  if (typeof width !== 'number' || typeof height !== 'number' || width <= 0 || height <= 0) return undefined;
  const parts = ['popup', `width=${Math.round(width)}`, `height=${Math.round(height)}`];
  if (request.centered === true && screen) {
    parts.push(`left=${Math.max(0, Math.round((screen.availWidth - width) / 2))}`);
    parts.push(`top=${Math.max(0, Math.round((screen.availHeight - height) / 2))}`);
  }
  return parts.join(',');
}

export function createWebTransport(token: string, env: WebEnvironment): Transport {
  const hub = createEventHub();
  const wired = new Set<string>();
  const source = new env.EventSource('/events?token=' + encodeURIComponent(token));

  const deliver = (event: string, payload: unknown) => {
    const heard = hub.deliver(event, payload);
    // Nobody here decides about closing: the window closes, as a desktop window would.
    if (event === CLOSE_REQUESTED && heard === 0) closeUnheard();
  };

  const parse = (data: unknown): unknown => {
    if (typeof data !== 'string' || data === '') return null;
    try {
      return JSON.parse(data);
    } catch {
      return data;
    }
  };

  const wire = (event: string) => {
    if (wired.has(event)) return;
    wired.add(event);
    source.addEventListener(event, (message) => deliver(event, parse(message.data)));
  };

  for (const event of EARLY_EVENTS) wire(event);
  wire(CLOSE_REQUESTED);

  // The host asks the main page to open a secondary window: its route with a token of its own.
  source.addEventListener('open-window', (message) => {
    const payload = parse(message.data) as OpenWindowRequest | null;
    if (payload && typeof payload.url === 'string' && typeof payload.label === 'string') {
      const features = windowFeatures(payload);
      const opened = features
        ? env.openWindow(payload.url, payload.label, features)
        : env.openWindow(payload.url, payload.label);
      if (!opened) console.warn(`The browser did not open window ${payload.label}.`);
    }
    deliver('open-window', payload);
  });
  wired.add('open-window');

  // The host destroyed this window: its token is dead, so stop the stream from reconnecting.
  source.addEventListener('window-destroyed', (message) => {
    deliver('window-destroyed', parse(message.data));
    source.close();
    env.closeWindow();
  });
  wired.add('window-destroyed');

  const transport: Transport = {
    kind: 'web',
    inHost: true,
    assetHeaders: { Authorization: 'Bearer ' + token },

    async invoke(name, args) {
      const bytes = isBytes(args);
      const init: RequestInit = {
        method: 'POST',
        headers: {
          Authorization: 'Bearer ' + token,
          'Content-Type': bytes ? 'application/octet-stream' : 'application/json',
        },
        body: bytes ? (args as BodyInit) : JSON.stringify(args ?? {}),
      };
      let response: Response;
      let body: string;
      try {
        response = await env.fetch('/ipc/' + encodeURIComponent(name), init);
        body = await response.text();
      } catch (error) {
        throw messageOf(error);
      }
      if (response.status !== 200) throw failureText(body, response.status);
      if (body === '') return null;
      try {
        return JSON.parse(body) as unknown;
      } catch (error) {
        throw messageOf(error);
      }
    },

    listen(event, handler) {
      wire(event);
      return hub.listen(event, handler);
    },
  };

  // The host destroys the window (and then tells the page, which closes itself); a window that
  // may not ask for that closes its browser window.
  function closeUnheard() {
    transport.invoke('host:window_destroy').catch(() => env.closeWindow());
  }

  return transport;
}

// ---- Outside the host ----------------------------------------------------------------------

export function createNoHostTransport(): Transport {
  return {
    kind: 'none',
    inHost: false,
    invoke: (name) => Promise.reject(`not inside the Delva host: ${name} was not sent`),
    listen: () => () => {},
  };
}

// ---- The page's transport ------------------------------------------------------------------

let current: Transport | null = null;
let launchToken: string | null | undefined;

function browserEnvironment(): WebEnvironment {
  return {
    location: window.location,
    history: window.history,
    sessionStorage: window.sessionStorage,
    fetch: (input, init) => window.fetch(input, init),
    EventSource: window.EventSource,
    openWindow: (url, target, features) => window.open(url, target, features),
    closeWindow: () => window.close(),
  };
}

/**
 * Takes the token from the address before the router reads it (called from the client hooks),
 * so that no page ever sees it in its URL. Safe to call more than once.
 */
export function captureLaunchToken(): string | null {
  if (launchToken !== undefined) return launchToken;
  if (typeof window === 'undefined' || window.__DELVA_HOST__) {
    launchToken = null;
  } else {
    launchToken = takeToken(browserEnvironment());
  }
  return launchToken;
}

/** The page's transport, chosen once: the desktop bridge, the web backend, or none. */
export function host(): Transport {
  if (current) return current;
  if (typeof window !== 'undefined' && window.__DELVA_HOST__) {
    current = createGtkTransport(window.__DELVA_HOST__);
  } else {
    const token = captureLaunchToken();
    current = token ? createWebTransport(token, browserEnvironment()) : createNoHostTransport();
  }
  return current;
}

/** Replaces the page's transport; for tests. */
export function setTransport(transport: Transport | null): void {
  current = transport;
}

/** What a request for a window-only asset must carry under the current transport. */
export function assetHeaders(): Record<string, string> {
  return { ...(host().assetHeaders ?? {}) };
}

export function isInHost(): boolean {
  return host().inHost;
}

export function invoke<T = unknown>(name: string, args?: InvokeArgs): Promise<T> {
  return host().invoke(name, args) as Promise<T>;
}

export function listen<T = unknown>(event: string, handler: (payload: T, event: string) => void): Unlisten {
  return host().listen(event, handler as EventHandler);
}

// ---- The host's own services ---------------------------------------------------------------

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
  multiple?: boolean;
  directory?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}

export interface MessageDialogOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
  buttons?: string[];
}

// Leaves out the members that are not given, so the host sees only what the caller chose.
function defined(args: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined) out[key] = value;
  }
  return out;
}

export const appName = () => invoke<string>('host:app_name');
export const appVersion = () => invoke<string>('host:app_version');
export const appIdentifier = () => invoke<string>('host:app_identifier');
export const windowLabel = () => invoke<string>('host:window_label');

/** A close request: the window's page gets "window-close-requested" and decides. */
export const closeWindow = (label?: string) => invoke<null>('host:window_close', defined({ label }));
export const destroyWindow = (label?: string) => invoke<null>('host:window_destroy', defined({ label }));
export const focusWindow = () => invoke<null>('host:window_set_focus');
export const setWindowTitle = (title: string) => invoke<null>('host:window_set_title', { title });
export const showWindow = () => invoke<null>('host:window_show');
export const toggleMaximizeWindow = () => invoke<null>('host:window_toggle_maximize');
export const setWindowSize = (width: number, height: number) =>
  invoke<null>('host:window_set_size', { width, height });

/** Sends an event to every window, or to the window `target`. */
export const emit = (event: string, payload: unknown = null, target?: string) =>
  invoke<null>('host:emit', defined({ event, payload, target }));

export const openDialog = (options: OpenDialogOptions = {}) =>
  invoke<string | string[] | null>('host:dialog_open', defined({ ...options }));
export const saveDialog = (options: SaveDialogOptions = {}) =>
  invoke<string | null>('host:dialog_save', defined({ ...options }));
/** Answers the label of the button pressed, or null when the dialog was dismissed. */
export const messageDialog = (message: string, options: MessageDialogOptions = {}) =>
  invoke<string | null>('host:dialog_message', defined({ message, ...options }));

export const openUrl = (url: string) => invoke<null>('host:opener_open', { url });
export const exitProcess = (code = 0) => invoke<null>('host:process_exit', { code });
export const restartProcess = () => invoke<null>('host:process_restart');

/** The window shell's commands, addressed to its plug-in. */
export const shellCommand = <T = unknown>(name: string, args?: Record<string, unknown>) =>
  invoke<T>(`plugin:kavon-shell|${name}`, args);

/** The close request of this page's window. */
export const onCloseRequested = (handler: () => void) => listen('window-close-requested', handler);

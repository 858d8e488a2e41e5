import { afterEach, describe, expect, it, vi } from 'vitest';
import { createNoHostTransport, setTransport, type Transport } from '../api/host';
import { errorEventMessage, rejectionMessage } from './error_hooks';
import { siteLinks } from './links';
import { contrastColor, markPlatform, platform, platformOf } from './platform';
import { settingsFrame } from './settings';
import { followSystemTheme } from './theme';

afterEach(() => {
  vi.unstubAllGlobals();
  setTransport(null);
});

/** A host that records its calls; `inHost` false stands for a plain browser. */
function recordingHost(inHost = true): unknown[][] {
  const calls: unknown[][] = [];
  const transport: Transport = inHost
    ? {
        kind: 'web',
        inHost: true,
        invoke: async (name, args) => {
          calls.push([name, args]);
          return null;
        },
        listen: () => () => {},
      }
    : createNoHostTransport();
  setTransport(transport);
  return calls;
}

const fakeNavigator = (platformText: string, userAgent = '') =>
  vi.stubGlobal('navigator', { platform: platformText, userAgent });

/** The root element's parts the shell touches. */
function fakeRoot() {
  const classes = new Set<string>();
  const root = {
    dataset: {} as Record<string, string>,
    classList: {
      toggle: (name: string, on: boolean) => void (on ? classes.add(name) : classes.delete(name)),
    },
  };
  vi.stubGlobal('document', { documentElement: root });
  return { root, classes };
}

describe('the messages of the error log', () => {
  it('gives a script error its place and stack', () => {
    const error = new Error('boom');
    error.stack = 'Error: boom\n  at f (app.js:3:4)';
    expect(
      errorEventMessage({ message: 'Uncaught Error: boom', filename: 'http://x/app.js', lineno: 3, error }),
    ).toBe('Uncaught Error: boom @ http://x/app.js:3 Error: boom\n  at f (app.js:3:4)');
    expect(errorEventMessage({ message: 'Script error.', filename: '', lineno: 0, error: null })).toBe(
      'Script error. @ :0 ',
    );
  });

  const rejections: [string, unknown, string][] = [
    ['a text', 'nope', 'Promessa rejeitada: nope'],
    ['no reason', undefined, 'Promessa rejeitada:  '],
    ['an object without stack', { message: 'm' }, 'Promessa rejeitada: m '],
    ['an error', Object.assign(new Error('e'), { stack: 'S' }), 'Promessa rejeitada: e S'],
  ];
  it.each(rejections)('reports a rejection with %s', (_, reason, expected) => {
    expect(rejectionMessage(reason)).toBe(expected);
  });
});

describe('the links to the maker’s site', () => {
  it('follow the language', () => {
    const pt = siteLinks('pt');
    const en = siteLinks('EN-gb');
    expect([pt.website, pt.manual, pt.support, pt.privacy]).toEqual([
      'https://tarlo.pt/delva/',
      'https://tarlo.pt/delva/manual/',
      'https://tarlo.pt/suporte/',
      'https://tarlo.pt/privacidade/',
    ]);
    expect([en.website, en.releaseNotes('v4.2.0'), pt.releaseNotes()]).toEqual([
      'https://tarlo.pt/en/delva/',
      'https://tarlo.pt/en/delva/whats-new/#v4.2.0',
      'https://tarlo.pt/delva/novidades/',
    ]);
    expect(pt.manualSection('/load/')).toBe('https://tarlo.pt/delva/manual/load/');
  });
});

describe('the platform', () => {
  it.each([
    ['MacIntel', 'mac'],
    ['Win32', 'windows'],
    ['Linux x86_64', 'other'],
  ])('%s is %s', (text, expected) => {
    expect(platformOf(text)).toBe(expected);
  });

  it('reads the navigator platform, else the user agent, into the root element', () => {
    const { root } = fakeRoot();
    fakeNavigator('Win32', 'Mozilla/5.0 (Macintosh)');
    markPlatform();
    expect(root.dataset.platform).toBe('windows');
    fakeNavigator('', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)');
    expect(platform()).toBe('mac');
    markPlatform();
    expect(root.dataset.platform).toBe('mac');
  });
});

describe('the Settings page frame', () => {
  it.each([
    ['MacIntel', true, { paneTitle: true, footer: false, dragRegion: true }],
    ['MacIntel', false, { paneTitle: true, footer: false, dragRegion: false }],
    ['Win32', true, { paneTitle: false, footer: true, dragRegion: false }],
    ['Linux x86_64', true, { paneTitle: false, footer: true, dragRegion: false }],
  ])('on %s (inside the host: %s)', (platformText, inHost, expected) => {
    fakeNavigator(platformText);
    recordingHost(inHost);
    expect(settingsFrame()).toEqual(expected);
  });
});

describe('following the system theme', () => {
  it('forgets a stored theme, follows the system scheme while it changes, and stops', () => {
    const stored = new Map([['theme', 'light']]);
    vi.stubGlobal('localStorage', {
      getItem: (key: string) => stored.get(key) ?? null,
      removeItem: (key: string) => void stored.delete(key),
    });
    const scheme = { matches: true, listeners: new Set<() => void>() };
    vi.stubGlobal('matchMedia', () => ({
      get matches() {
        return scheme.matches;
      },
      addEventListener: (_: string, listener: () => void) => scheme.listeners.add(listener),
      removeEventListener: (_: string, listener: () => void) => scheme.listeners.delete(listener),
    }));
    const { classes } = fakeRoot();
    const calls = recordingHost();
    const flip = (dark: boolean) => {
      scheme.matches = dark;
      for (const listener of scheme.listeners) listener();
    };

    const stop = followSystemTheme();
    expect(stored.has('theme')).toBe(false);
    expect(classes.has('dark')).toBe(true);
    // "system" is no theme of the window's own: the host is told none.
    expect(calls).toEqual([['host:window_set_theme', {}]]);
    flip(false);
    expect(classes.has('dark')).toBe(false);
    stop();
    flip(true);
    expect(classes.has('dark')).toBe(false);
    expect(scheme.listeners.size).toBe(0);
  });
});

describe('the text colour on an accent', () => {
  it.each([
    ['#ffffff', '#1d1d1f'],
    ['#000000', '#ffffff'],
    ['#2d50a5', '#ffffff'],
    ['#ffd60a', '#1d1d1f'],
  ])('%s takes %s', (accent, expected) => {
    expect(contrastColor(accent)).toBe(expected);
  });
});

import { afterEach, describe, expect, it, vi } from 'vitest';
import type { EventHandler, Transport } from '../api/host';
import type { PrefChange } from './prefs';

// A window of the given label: the modules are loaded afresh, since a window reads its label
// once. Answers the commands the window sent and a way to deliver "kavon:pref-changed".
async function windowLabelled(label: string) {
  vi.resetModules();
  const host = await import('../api/host');
  const prefs = await import('./prefs');
  const i18n = await import('../i18n');
  const calls: string[] = [];
  const handlers = new Map<string, EventHandler>();
  const transport: Transport = {
    kind: 'web',
    inHost: true,
    async invoke(name) {
      calls.push(name);
      if (name === 'host:window_label') return label;
      if (name === 'get_recent_projects') return [];
      return null;
    },
    listen(event, handler) {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
  };
  host.setTransport(transport);
  const others = () => calls.filter((name) => name !== 'host:window_label');
  return { prefs, i18n, calls, others, handlers };
}

afterEach(() => vi.restoreAllMocks());

describe('the reaction to another window’s change', () => {
  const changes: PrefChange[] = [
    { kind: 'custom', key: 'recents', value: null },
    { kind: 'custom', key: 'installUpdate', value: null },
    { kind: 'theme', value: 'dark' },
  ];

  it('in the Settings window: the language only', async () => {
    const w = await windowLabelled('settings');
    await w.prefs.reactToPref({ kind: 'locale', value: 'en' });
    expect(w.i18n.currentLocale()).toBe('en');
    for (const change of changes) await w.prefs.reactToPref(change);
    expect(w.others()).toEqual([]);
  });

  it('in the main window: the language with its menu, the recent list, the installation', async () => {
    const w = await windowLabelled('main');
    await w.prefs.reactToPref({ kind: 'locale', value: 'en' });
    expect(w.i18n.currentLocale()).toBe('en');
    expect(w.others()).toEqual(['rebuild_menu']);
    w.calls.length = 0;
    for (const change of changes) await w.prefs.reactToPref(change);
    expect(w.others()).toEqual([
      'get_recent_projects',
      'rebuild_menu',
      'host:window_set_focus',
      'plugin:updater|check',
    ]);
  });

  it('hears the other windows only, without their label', async () => {
    const w = await windowLabelled('settings');
    const heard: PrefChange[] = [];
    await w.prefs.listenPrefChanges((change) => heard.push(change));
    const deliver = w.handlers.get('kavon:pref-changed');
    deliver?.({ kind: 'locale', value: 'pt', from: 'settings' }, 'kavon:pref-changed');
    deliver?.({ kind: 'custom', key: 'recents', value: null, from: 'main' }, 'kavon:pref-changed');
    expect(heard).toEqual([{ kind: 'custom', key: 'recents', value: null }]);
  });
});

import { afterEach, describe, expect, it, vi } from 'vitest';
import { setTransport, type EventHandler, type Transport } from '../api/host';
import { setLocalePreference } from './index';
import { PREF_CHANGED_EVENT, reportLocaleToMenu } from './window';

// A host that records the commands, refuses rebuild_menu when asked to, and lets the test
// deliver events.
function fakeHost({ refuseMenu = false } = {}) {
  const calls: { name: string; args: unknown }[] = [];
  const handlers = new Map<string, EventHandler>();
  const transport: Transport = {
    kind: 'web',
    inHost: true,
    invoke(name, args) {
      calls.push({ name, args });
      if (refuseMenu && name === 'rebuild_menu') return Promise.reject('Command rebuild_menu not found');
      return Promise.resolve(null);
    },
    listen(event, handler) {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
  };
  setTransport(transport);
  const deliver = async (payload: unknown) => {
    handlers.get(PREF_CHANGED_EVENT)?.(payload, PREF_CHANGED_EVENT);
    await new Promise((done) => setTimeout(done, 0));
  };
  return { calls, deliver, handlers };
}

afterEach(() => {
  setTransport(null);
  setLocalePreference('system');
  vi.restoreAllMocks();
});

describe('the native menu learns the language', () => {
  it('from the main window at start', async () => {
    const { calls } = fakeHost();
    setLocalePreference('en');
    await reportLocaleToMenu();
    expect(calls).toEqual([{ name: 'rebuild_menu', args: { locale: 'en' } }]);
  });

  it('without a word when the host cannot rebuild its menu', async () => {
    const error = vi.spyOn(console, 'error');
    const warn = vi.spyOn(console, 'warn');
    fakeHost({ refuseMenu: true });
    await expect(reportLocaleToMenu()).resolves.toBeUndefined();
    expect(error).not.toHaveBeenCalled();
    expect(warn).not.toHaveBeenCalled();
  });

  it('not at all outside the host', async () => {
    setTransport(null);
    await reportLocaleToMenu();
  });
});

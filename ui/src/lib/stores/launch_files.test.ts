import { get } from 'svelte/store';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport, type Transport } from '../api/host';
import { createLaunchFiles } from './launch_files';

// A native side that hands the launch files out once, as take_open_files does, and keeps the
// page's event handlers so that a test can send "open-files".
function fakeHost(files: string[]) {
  let left: string[] | null = files;
  const handlers = new Map<string, (payload: unknown, event: string) => void>();
  const transport: Transport = {
    kind: 'web',
    inHost: true,
    invoke(name) {
      if (name !== 'take_open_files') return Promise.reject('Command ' + name + ' not found');
      const answer = left ?? [];
      left = null;
      return Promise.resolve(answer);
    },
    listen(event, handler) {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
  };
  setTransport(transport);
  return { send: (event: string, payload: unknown) => handlers.get(event)?.(payload, event), handlers };
}

afterEach(() => setTransport(null));

describe('launch files', () => {
  it('shows the files once from the command and once from the event; a second request gets none', async () => {
    const host = fakeHost(['/a.delva']);
    const store = createLaunchFiles();
    const unlisten = store.listen();
    await store.take();
    host.send('open-files', ['/a.delva']);
    await store.takeAgain();
    expect(get(store)).toEqual({ taken: ['/a.delva'], fromEvent: ['/a.delva'], takenAgain: [], error: null });
    unlisten();
    expect(host.handlers.size).toBe(0);
  });

  it('shows a failure as its text', async () => {
    setTransport({
      kind: 'web',
      inHost: true,
      invoke: () => Promise.reject(new Error('the host went away')),
      listen: () => () => {},
    });
    const store = createLaunchFiles();
    await store.takeAgain();
    expect(get(store).error).toBe('the host went away');
    expect(get(store).takenAgain).toBeNull();
  });
});

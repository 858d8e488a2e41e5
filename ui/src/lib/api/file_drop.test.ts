import { afterEach, describe, expect, it } from 'vitest';
import { readFileDrop, subscribeFileDrops, type FileDropEvent } from './file_drop';
import { createNoHostTransport, setTransport, type EventHandler, type Transport } from './host';

function fakeTransport() {
  const listeners = new Map<string, Set<EventHandler>>();
  const transport: Transport = {
    kind: 'web',
    inHost: true,
    invoke: () => Promise.resolve(null),
    listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
  };
  const emit = (event: string, payload: unknown) => listeners.get(event)?.forEach((h) => h(payload, event));
  return { transport, emit, count: (event: string) => listeners.get(event)?.size ?? 0 };
}

afterEach(() => setTransport(null));

describe('file drops from the host', () => {
  it('reads the payloads of each phase and refuses what is not one', () => {
    const cases: [unknown, FileDropEvent | null][] = [
      [
        { phase: 'drop', paths: ['/a é.xml', '/b.XML'], position: { x: 10, y: 20.5 } },
        { phase: 'drop', paths: ['/a é.xml', '/b.XML'], position: { x: 10, y: 20.5 } },
      ],
      [
        { phase: 'over', position: { x: 1, y: 2 } },
        { phase: 'over', paths: [], position: { x: 1, y: 2 } },
      ],
      [
        { phase: 'leave', paths: ['/ignored'], position: { x: 0, y: 0 } },
        { phase: 'leave', paths: [], position: { x: 0, y: 0 } },
      ],
      [{ phase: 'drop', position: { x: 1, y: 2 } }, null],
      [{ phase: 'drop', paths: [1], position: { x: 1, y: 2 } }, null],
      [{ phase: 'enter', position: { x: 1, y: 2 } }, null],
      [{ phase: 'over', position: { x: '1', y: 2 } }, null],
      [{ phase: 'over' }, null],
      [null, null],
      ['drop', null],
    ];
    for (const [payload, expected] of cases) expect(readFileDrop(payload)).toEqual(expected);
  });

  it('subscribes, receives and unsubscribes', async () => {
    const fake = fakeTransport();
    setTransport(fake.transport);
    const seen: FileDropEvent[] = [];
    const stop = await subscribeFileDrops((drop) => seen.push(drop));
    fake.emit('file-drop', { phase: 'drop', paths: ['/x.json'], position: { x: 5, y: 6 } });
    fake.emit('file-drop', { phase: 'bogus' });
    expect(seen).toEqual([{ phase: 'drop', paths: ['/x.json'], position: { x: 5, y: 6 } }]);
    stop();
    expect(fake.count('file-drop')).toBe(0);
    fake.emit('file-drop', { phase: 'over', position: { x: 5, y: 6 } });
    expect(seen).toHaveLength(1);
  });

  it('reports to the caller that nothing can be dropped outside the host', async () => {
    setTransport(createNoHostTransport());
    await expect(subscribeFileDrops(() => {})).rejects.toMatch(/not inside the Delva host/);
  });
});

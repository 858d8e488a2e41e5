import { writable } from 'svelte/store';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport, type EventHandler, type Transport } from '../api/host';
import type { FileDropEvent } from '../api/file_drop';
import { keepFilesFromNavigating, subscribeDrops } from './file_drops';

afterEach(() => setTransport(null));

describe("the page's file drops", () => {
  it('refuses drags and drops while an update downloads, but never a leave', async () => {
    let handler: EventHandler = () => {};
    const transport: Transport = {
      kind: 'gtk',
      inHost: true,
      invoke: () => Promise.resolve(null),
      listen: (_event, h) => ((handler = h), () => {}),
    };
    setTransport(transport);
    const blocked = writable(false);
    const seen: string[] = [];
    await subscribeDrops((drop: FileDropEvent) => seen.push(drop.phase), blocked);
    const send = (phase: string) =>
      handler({ phase, paths: ['/a.xml'], position: { x: 1, y: 1 } }, 'file-drop');
    send('over');
    blocked.set(true);
    send('over');
    send('drop');
    send('leave');
    blocked.set(false);
    send('drop');
    expect(seen).toEqual(['over', 'leave', 'drop']);
  });

  it('keeps a plain browser from opening a file dragged over the page', () => {
    const target = new EventTarget();
    const stop = keepFilesFromNavigating(target);
    const send = (type: string, types: string[]) => {
      const event = new Event(type, { cancelable: true });
      const dataTransfer = { types, dropEffect: 'copy' };
      Object.defineProperty(event, 'dataTransfer', { value: dataTransfer });
      target.dispatchEvent(event);
      return [event.defaultPrevented, dataTransfer.dropEffect];
    };
    expect(send('dragover', ['Files'])).toEqual([true, 'none']);
    expect(send('dragenter', ['Files'])).toEqual([true, 'none']);
    expect(send('drop', ['Files'])[0]).toBe(true);
    // A drag inside the page (text, an element) is the page's own business.
    expect(send('dragover', ['text/plain'])).toEqual([false, 'copy']);
    stop();
    expect(send('drop', ['Files'])[0]).toBe(false);
  });
});

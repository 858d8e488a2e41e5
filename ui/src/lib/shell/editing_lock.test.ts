import { writable } from 'svelte/store';
import { describe, expect, it } from 'vitest';
import { deferWhile, guardEditing } from './editing_lock';

describe('the editing guard of a download', () => {
  it('stops keys, pastes, cuts and drops before the page sees them, only while blocked', () => {
    const blocked = writable(false);
    const target = new EventTarget();
    const stop = guardEditing(blocked, target);
    const seen: string[] = [];
    for (const type of ['keydown', 'paste', 'cut', 'drop', 'click']) {
      target.addEventListener(type, () => seen.push(type));
    }
    const send = (type: string) => {
      const event = new Event(type, { cancelable: true });
      target.dispatchEvent(event);
      return event.defaultPrevented;
    };

    expect(send('keydown')).toBe(false);
    blocked.set(true);
    expect(['keydown', 'paste', 'cut', 'drop'].map(send)).toEqual([true, true, true, true]);
    send('click');
    blocked.set(false);
    send('paste');
    expect(seen).toEqual(['keydown', 'click', 'paste']);

    stop();
    blocked.set(true);
    expect(send('drop')).toBe(false);
    expect(seen).toEqual(['keydown', 'click', 'paste', 'drop']);
  });
});

describe('what waits for the end of a download', () => {
  it('runs at once when nothing blocks, else once after the block, however often it was asked', () => {
    const blocked = writable(false);
    let runs = 0;
    const deferred = deferWhile(blocked, () => runs++);
    deferred.request();
    expect(runs).toBe(1);
    blocked.set(true);
    deferred.request();
    deferred.request();
    expect(runs).toBe(1);
    blocked.set(false);
    expect(runs).toBe(2);
    blocked.set(true);
    blocked.set(false);
    expect(runs).toBe(2);
    deferred.stop();
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSearchTimer } from './search_timer';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('the pause before a search', () => {
  it('searches once for three letters typed within the pause, 400 ms after the last', () => {
    const fire = vi.fn();
    const timer = createSearchTimer({ query: '', typeFilter: '' }, fire);
    for (const query of ['w', 'wa', 'wal']) {
      expect(timer.change({ query, typeFilter: '' })).toBe(true);
      vi.advanceTimersByTime(150);
    }
    expect(fire).not.toHaveBeenCalled();
    vi.advanceTimersByTime(249);
    expect(fire).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(fire).toHaveBeenCalledTimes(1);
  });

  it('starts the wait again when the type filter changes', () => {
    const fire = vi.fn();
    const timer = createSearchTimer({ query: 'wall', typeFilter: '' }, fire);
    timer.change({ query: 'wall', typeFilter: 'PenColor' });
    vi.advanceTimersByTime(300);
    timer.change({ query: 'wall', typeFilter: 'String' });
    vi.advanceTimersByTime(300);
    expect(fire).not.toHaveBeenCalled();
    vi.advanceTimersByTime(100);
    expect(fire).toHaveBeenCalledTimes(1);
  });

  it('ignores inputs equal to the last ones, such as the page coming back to the same query', () => {
    const fire = vi.fn();
    const timer = createSearchTimer({ query: 'wall', typeFilter: '' }, fire);
    expect(timer.change({ query: 'wall', typeFilter: '' })).toBe(false);
    vi.advanceTimersByTime(1000);
    expect(fire).not.toHaveBeenCalled();

    // Typed away and back within the pause: still one search, for what is there now.
    timer.change({ query: 'walls', typeFilter: '' });
    expect(timer.change({ query: 'wall', typeFilter: '' })).toBe(true);
    vi.advanceTimersByTime(400);
    expect(fire).toHaveBeenCalledTimes(1);
  });

  it('never searches after it is cancelled', () => {
    const fire = vi.fn();
    const timer = createSearchTimer({ query: '', typeFilter: '' }, fire);
    timer.change({ query: 'wall', typeFilter: '' });
    timer.cancel();
    vi.advanceTimersByTime(1000);
    expect(fire).not.toHaveBeenCalled();
  });
});

import { get, writable } from 'svelte/store';
import { describe, expect, test, vi } from 'vitest';
import { translate } from '../i18n';
import { isLoading } from './app';
import { runOnce, whileLoading } from './busy';
import { errorToast, notifications } from './notifications';

function pending() {
  let finish!: () => void;
  let fail!: (error: unknown) => void;
  const promise = new Promise<void>((resolve, reject) => {
    finish = resolve;
    fail = reject;
  });
  return { promise, finish, fail };
}

describe('busy flag', () => {
  test('stays set until the last of overlapping operations ends, failed or not', async () => {
    const first = pending();
    const second = pending();
    const a = whileLoading(() => first.promise);
    const b = whileLoading(() => second.promise);
    expect(get(isLoading)).toBe(true);
    first.fail('falhou');
    await expect(a).rejects.toBe('falhou');
    expect(get(isLoading)).toBe(true);
    second.finish();
    await b;
    expect(get(isLoading)).toBe(false);
  });
});

describe('one operation at a time', () => {
  test('a second start while one runs does nothing; a failure is shown and the flag cleared', async () => {
    const console = vi.spyOn(globalThis.console, 'error').mockImplementation(() => {});
    notifications.clear();
    const running = writable(false);
    const first = pending();
    const work = vi.fn(() => first.promise);
    const a = runOnce(running, work);
    await runOnce(running, work);
    expect(work).toHaveBeenCalledTimes(1);
    expect(get(running)).toBe(true);
    expect(get(isLoading)).toBe(true);
    first.fail(new Error('Sem acesso'));
    await a;
    expect(get(running)).toBe(false);
    expect(get(isLoading)).toBe(false);
    expect(get(notifications).map((n) => n.message)).toEqual([`${translate('common.error')}: Sem acesso`]);
    console.mockRestore();
  });
});

describe('error toast', () => {
  test('shows the key text, ": " and the failure text', () => {
    const console = vi.spyOn(globalThis.console, 'error').mockImplementation(() => {});
    notifications.clear();
    errorToast('Ficheiro inválido');
    errorToast(new Error('Sem acesso'), 'notifications.errorLoading');
    const [first, second] = get(notifications);
    expect(first.type).toBe('error');
    expect(first.message).toBe(`${translate('common.error')}: Ficheiro inválido`);
    expect(second.message).toBe(`${translate('notifications.errorLoading')}: Sem acesso`);
    expect(console).toHaveBeenCalledTimes(2);
    console.mockRestore();
    notifications.clear();
  });
});

import { render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { resetStores } from '$lib/stores/data';
import { notifications } from '$lib/stores/notifications';
import {
  attributeRow,
  consistentReport,
  importReport,
  installFakeNative,
  type FakeNative,
} from '$lib/testing/fake_native';
import LoadPage from './LoadPage.svelte';

const CONSISTENT = consistentReport();

let native: FakeNative;

beforeEach(() => {
  resetStores();
  notifications.clear();
  native = installFakeNative();
  native.handle('get_pen_tables', () => []);
  native.handle('validate_state_consistency', () => CONSISTENT);
  native.handle('load_attributes', ({ isOriginal }) => {
    const rows = [attributeRow('Layers', '0', 'X'), attributeRow('Layers', '1', 'Paredes')];
    if (isOriginal) native.data.originalAttributes = rows;
    else native.data.newAttributes = rows;
    return importReport({ importedCount: 2, types: ['Layers'] });
  });
});

afterEach(() => notifications.clear());

/** The middle of a panel in device pixels, as the host measures a drop. */
function deviceMiddle(panel: string): { x: number; y: number } {
  const box = document.querySelector(`[data-drop-panel="${panel}"]`)!.getBoundingClientRect();
  const r = window.devicePixelRatio || 1;
  return { x: (box.left + box.width / 2) * r, y: (box.top + box.height / 2) * r };
}

describe('the Load page', () => {
  test('subscribes to drops while shown: a file over a panel rings it, a drop loads it', async () => {
    const { unmount } = render(LoadPage);
    await expect.poll(() => native.listeners('file-drop')).toBe(1);
    expect(native.calls).toContain('get_original_defaults');

    native.emit('file-drop', { phase: 'over', position: deviceMiddle('new') });
    await tick();
    expect(document.querySelector('[data-drop-panel="new"]')?.getAttribute('data-highlighted')).toBe('true');
    native.emit('file-drop', { phase: 'drop', paths: ['/x/Novos.XML'], position: deviceMiddle('new') });
    await expect
      .poll(() => native.argsOf('load_attributes'))
      .toEqual([{ path: '/x/Novos.XML', isOriginal: false }]);
    await expect.poll(() => screen.getByTestId('count-new').textContent?.trim()).toBe('2');
    expect(document.querySelector('[data-drop-panel="new"]')?.getAttribute('data-highlighted')).toBe('false');
    // Either list changed: the pen sets are read again, both sides together.
    expect(native.argsOf('get_pen_tables').slice(-2)).toEqual([{ isOriginal: true }, { isOriginal: false }]);

    unmount();
    expect(native.listeners('file-drop')).toBe(0);
  });

  test('filters both panels by the chosen type', async () => {
    native.data.originalAttributes = [attributeRow('Layers', '1', 'a'), attributeRow('Fills', '1', 'b')];
    const { originalAttributes } = await import('$lib/stores/data');
    originalAttributes.set(native.data.originalAttributes);
    render(LoadPage);
    expect(screen.getByTestId('count-original').textContent?.trim()).toBe('2');
    const filter = screen.getByRole<HTMLSelectElement>('combobox', { name: 'Filtrar por tipo' });
    expect([...filter.options].map((o) => o.textContent)).toEqual(['Todos os tipos', 'Fills', 'Layers']);
    filter.value = 'Fills';
    filter.dispatchEvent(new Event('change', { bubbles: true }));
    await expect.poll(() => screen.getByTestId('count-original').textContent?.trim()).toBe('1');
  });
});

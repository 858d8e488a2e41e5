import { render } from '@testing-library/svelte';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { page, userEvent } from 'vitest/browser';
import DialogHarness from '$lib/testing/harness/DialogHarness.svelte';
import { translate } from '$lib/i18n';
import { notifications } from '$lib/stores/notifications';

const dialog = () => document.querySelector<HTMLElement>('[data-testid="dialog"]');
const settle = () => new Promise((done) => setTimeout(done, 50));

afterEach(() => notifications.clear());

describe('dialog', () => {
  test('opens with the focus on the default button and keeps it inside on Tab and Shift+Tab', async () => {
    render(DialogHarness, { oncancel: vi.fn(), ondefault: vi.fn() });
    await expect.element(page.getByRole('dialog')).toBeVisible();
    await settle();
    expect(document.activeElement?.textContent?.trim()).toBe('Apply');
    for (const key of [
      '{Tab}',
      '{Tab}',
      '{Tab}',
      '{Tab}',
      '{Tab}',
      '{Shift>}{Tab}{/Shift}',
      '{Shift>}{Tab}{/Shift}',
    ]) {
      await userEvent.keyboard(key);
      expect(dialog()?.contains(document.activeElement), key).toBe(true);
    }
  });

  test('Escape and the close button cancel; Enter in a field runs the default action', async () => {
    const oncancel = vi.fn();
    const ondefault = vi.fn();
    const { rerender } = render(DialogHarness, { oncancel, ondefault });
    await expect.element(page.getByRole('dialog')).toBeVisible();

    await page.getByRole('textbox', { name: 'note' }).click();
    await userEvent.keyboard('{Enter}');
    expect(ondefault).toHaveBeenCalledTimes(1);

    await userEvent.keyboard('{Escape}');
    await expect.poll(dialog).toBeNull();
    expect(oncancel).toHaveBeenCalledTimes(1);

    await rerender({ open: true });
    await page.getByRole('button', { name: translate('common.close') }).click();
    await expect.poll(dialog).toBeNull();
    expect(oncancel).toHaveBeenCalledTimes(2);
    expect(ondefault).toHaveBeenCalledTimes(1);
  });

  test('is never wider than the window less 32 pixels', async () => {
    await page.viewport(500, 600);
    render(DialogHarness, { oncancel: vi.fn(), ondefault: vi.fn() });
    await expect.element(page.getByRole('dialog')).toBeVisible();
    expect(dialog()!.getBoundingClientRect().width).toBe(500 - 32);
    await page.viewport(1200, 800);
  });

  test('a toast shown while it is open stays visible and closes without closing the dialog', async () => {
    const oncancel = vi.fn();
    render(DialogHarness, { oncancel, ondefault: vi.fn() });
    await expect.element(page.getByRole('dialog')).toBeVisible();
    notifications.error('Falhou');
    const toast = page.getByRole('alert');
    await expect.element(toast).toBeVisible();
    const box = document.querySelector('[role="alert"]')!.getBoundingClientRect();
    // The toast is the topmost element where it stands: the overlay does not cover it.
    const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    expect(top?.closest('[role="alert"]')).not.toBeNull();

    await toast.getByRole('button', { name: translate('common.close') }).click();
    await expect.poll(() => document.querySelector('[role="alert"]')).toBeNull();
    expect(dialog()).not.toBeNull();
    expect(oncancel).not.toHaveBeenCalled();
  });
});

import { render } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { page } from 'vitest/browser';
import { setLocale, translate } from '$lib/i18n';
import { notifications } from '$lib/stores/notifications';
import Toasts from './Toasts.svelte';

// A blocked export's message: one line per property Archicad would refuse.
const BLOCKED = [
  'Exportação bloqueada: 60 propriedade(s) com esquema inválido para o Archicad.',
  ...Array.from({ length: 60 }, (_, i) => `  • Parede ${i}/altura (Length): valor «x${i}» — esperado número`),
].join('\n');

const column = () => document.querySelector<HTMLElement>('[data-testid="toasts"]')!;
const toasts = () => [...column().querySelectorAll<HTMLElement>('[role="alert"], [role="status"]')];

beforeEach(async () => {
  setLocale('pt');
  await page.viewport(900, 600);
});

afterEach(() => notifications.clear());

describe('the toasts', () => {
  test('keep a long message to a bounded height that scrolls inside, with its close button in view', async () => {
    render(Toasts);
    notifications.error(BLOCKED);
    await expect.element(page.getByRole('alert')).toBeVisible();
    const [toast] = toasts();
    expect(toast.getBoundingClientRect().height).toBeLessThanOrEqual(200);
    const message = toast.querySelector('p')!;
    expect(message.scrollHeight).toBeGreaterThan(message.clientHeight);
    message.scrollTop = message.scrollHeight;
    expect(message.scrollTop).toBeGreaterThan(0);
    const close = toast.querySelector<HTMLElement>(`[aria-label="${translate('common.close')}"]`)!;
    // Once it has slid in, the close button is the topmost element where it stands.
    const atClose = () => {
      const box = close.getBoundingClientRect();
      return document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2)?.closest('button');
    };
    await expect.poll(atClose).toBe(close);
  });

  test('stack within the window’s height, the ones that do not fit reached by scrolling', async () => {
    render(Toasts);
    for (let i = 0; i < 8; i++) notifications.error(`${i}: ${BLOCKED}`);
    await expect.poll(() => toasts().length).toBe(8);
    const box = column().getBoundingClientRect();
    expect(box.top).toBeGreaterThanOrEqual(0);
    expect(box.bottom).toBeLessThanOrEqual(600);
    // Each toast keeps its own bounded height rather than being squeezed by the others.
    for (const toast of toasts()) expect(toast.getBoundingClientRect().height).toBeGreaterThan(100);
    column().scrollTop = column().scrollHeight;
    const last = toasts().at(-1)!.getBoundingClientRect();
    expect(last.bottom).toBeLessThanOrEqual(600);
    expect(last.top).toBeGreaterThanOrEqual(0);
  });
});

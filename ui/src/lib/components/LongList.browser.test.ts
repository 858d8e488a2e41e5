import { render } from '@testing-library/svelte';
import { describe, expect, test } from 'vitest';
import { page, userEvent } from 'vitest/browser';
import LongListHarness from '$lib/testing/harness/LongListHarness.svelte';

const rows = () => document.querySelectorAll('[data-testid="row"]');
const scroller = () => document.querySelector<HTMLElement>('[data-testid="long-list"]')!;
const frames = (count = 2) =>
  new Promise<void>((done) => {
    const step = (left: number) => (left === 0 ? done() : requestAnimationFrame(() => step(left - 1)));
    step(count);
  });

describe('long list', () => {
  test('holds only the rows in view of 100,000, and reaches the last one by keyboard', async () => {
    render(LongListHarness, { count: 100_000 });
    await expect.element(page.getByText('Row 0', { exact: true })).toBeVisible();
    expect(rows().length).toBeGreaterThan(0);
    expect(rows().length).toBeLessThanOrEqual(200);

    scroller().focus();
    await userEvent.keyboard('{End}');
    await expect.element(page.getByText('Row 99999', { exact: true })).toBeInViewport();
    expect(rows().length).toBeLessThanOrEqual(200);

    await userEvent.keyboard('{Home}');
    await expect.element(page.getByText('Row 0', { exact: true })).toBeInViewport();
    // Page Down scrolls smoothly: wait for it to pass most of a page.
    await userEvent.keyboard('{PageDown}');
    await expect.poll(() => scroller().scrollTop).toBeGreaterThan(300);
  });

  test('keeps a row whose field has the focus while the list scrolls far away, with what was typed', async () => {
    render(LongListHarness, { count: 100_000 });
    const field = page.getByRole('textbox', { name: 'field 3' });
    await field.click();
    await userEvent.keyboard('typed');
    const element = document.activeElement as HTMLInputElement;

    scroller().scrollTop = 50_000 * 28;
    await frames(4);
    await expect.element(page.getByText('Row 50000', { exact: true })).toBeInViewport();
    expect(document.activeElement).toBe(element);
    expect(element.isConnected).toBe(true);
    await userEvent.keyboard('!');
    expect(element.value).toBe('typed!');
    expect(rows().length).toBeLessThanOrEqual(200);
  });

  test('rows are keyed: a row keeps its element when rows before it come into view', async () => {
    render(LongListHarness, { count: 1_000 });
    scroller().scrollTop = 500 * 28;
    await expect.element(page.getByText('Row 500', { exact: true })).toBeInViewport();
    const before = page.getByText('Row 505', { exact: true }).element();
    scroller().scrollTop = 495 * 28;
    await frames(3);
    expect(page.getByText('Row 505', { exact: true }).element()).toBe(before);
  });
});

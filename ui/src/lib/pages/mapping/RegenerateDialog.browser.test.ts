import { render } from '@testing-library/svelte';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { page, userEvent } from 'vitest/browser';
import type { MappingDiff, ValueMapping } from '$lib/api/records';
import { setLocale, translate } from '$lib/i18n';
import RegenerateDialog from './RegenerateDialog.svelte';

const mapping = (n: number, tipoPropriedade = 'Profile'): ValueMapping => ({
  id: `m${n}`,
  tipoPropriedade,
  valorOriginal: String(n),
  valorNovo: String(n + 100),
  needsReview: false,
});

const range = (count: number, from = 0) => Array.from({ length: count }, (_, i) => mapping(from + i));
const WITH_ORPHANS: MappingDiff<ValueMapping> = { added: [], kept: range(5), orphaned: range(300, 1000) };
const WITHOUT_ORPHANS: MappingDiff<ValueMapping> = { added: range(2), kept: range(5, 10), orphaned: [] };

const dialog = () => document.querySelector<HTMLElement>('[data-testid="dialog"]');
const typeLabel = (type: string) => (type === 'Profile' ? 'Perfil' : type);

function show(diff: MappingDiff<ValueMapping>, returnFocus?: () => HTMLElement) {
  const onapply = vi.fn();
  const oncancel = vi.fn();
  render(RegenerateDialog, { diff, typeLabel, onapply, oncancel, returnFocus });
  return { onapply, oncancel };
}

beforeEach(async () => {
  setLocale('pt');
  await page.viewport(1200, 800);
});

describe('the regenerate dialog', () => {
  test('shows the three figures and the orphaned rows, shaded every second row, 620 pixels wide', async () => {
    show(WITH_ORPHANS);
    await expect.element(page.getByRole('dialog')).toBeVisible();
    const figures = document
      .querySelector('[data-testid="mapping-diff-figures"]')!
      .textContent!.replace(/\s+/g, ' ');
    expect(figures).toContain(`0 ${translate('mappingDiff.added')}`);
    expect(figures).toContain(`5 ${translate('mappingDiff.kept')}`);
    expect(figures).toContain(`300 ${translate('mappingDiff.orphaned')}`);
    expect(dialog()!.getBoundingClientRect().width).toBe(620);
    const orphans = () => [...document.querySelectorAll<HTMLElement>('[data-testid="mapping-diff-orphan"]')];
    await expect.poll(() => orphans().length).toBeGreaterThan(3);
    const rows = orphans();
    // A scrolling list: only the rows in view are drawn.
    expect(rows.length).toBeGreaterThan(3);
    expect(rows.length).toBeLessThan(300);
    expect([...rows[0].children].map((cell) => cell.textContent)).toEqual(['Perfil', '1000', '1100']);
    expect(rows[0].className).not.toBe(rows[1].className);
    expect(rows[0].className).toBe(rows[2].className);
  });

  test('applies without removing the orphans unless the box is ticked', async () => {
    const first = show(WITH_ORPHANS);
    const box = page.getByRole('checkbox', { name: translate('mappingDiff.removeOrphans') });
    await expect.element(box).not.toBeChecked();
    await page.getByRole('button', { name: translate('mappingDiff.apply') }).click();
    expect(first.onapply).toHaveBeenCalledWith(false);
    expect(first.oncancel).not.toHaveBeenCalled();
    await expect.poll(dialog).toBeNull();

    const second = show(WITH_ORPHANS);
    await page.getByRole('checkbox', { name: translate('mappingDiff.removeOrphans') }).click();
    await page.getByRole('button', { name: translate('mappingDiff.apply') }).click();
    expect(second.onapply).toHaveBeenCalledWith(true);
  });

  test('opens with the focus on apply; Escape and cancel cancel without applying', async () => {
    const first = show(WITHOUT_ORPHANS);
    await expect.element(page.getByRole('dialog')).toBeVisible();
    await expect.poll(() => document.activeElement?.textContent?.trim()).toBe(translate('mappingDiff.apply'));
    await userEvent.keyboard('{Tab}');
    expect(dialog()!.contains(document.activeElement)).toBe(true);
    await userEvent.keyboard('{Escape}');
    await expect.poll(dialog).toBeNull();
    expect(first.oncancel).toHaveBeenCalledTimes(1);

    const second = show(WITHOUT_ORPHANS);
    await page.getByRole('button', { name: translate('common.cancel') }).click();
    await expect.poll(dialog).toBeNull();
    expect(second.oncancel).toHaveBeenCalledTimes(1);
    expect([...first.onapply.mock.calls, ...second.onapply.mock.calls]).toEqual([]);
  });

  test('gives the focus on Escape to the button the page names, drawn anew since it opened the dialog', async () => {
    const opener = document.createElement('button');
    opener.textContent = 'Regerar';
    document.body.append(opener);
    try {
      show(WITHOUT_ORPHANS, () => opener);
      await expect.element(page.getByRole('dialog')).toBeVisible();
      await userEvent.keyboard('{Escape}');
      await expect.poll(dialog).toBeNull();
      expect(document.activeElement).toBe(opener);
    } finally {
      opener.remove();
    }
  });

  test('says when nothing is orphaned, with no box to tick', async () => {
    show(WITHOUT_ORPHANS);
    await expect.element(page.getByText(translate('mappingDiff.noOrphans'))).toBeVisible();
    expect(document.querySelector('[role="checkbox"]')).toBeNull();
  });

  test('is never wider than the window less 32 pixels', async () => {
    await page.viewport(500, 600);
    show(WITH_ORPHANS);
    await expect.element(page.getByRole('dialog')).toBeVisible();
    expect(dialog()!.getBoundingClientRect().width).toBe(500 - 32);
  });
});

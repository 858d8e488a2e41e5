import { render } from '@testing-library/svelte';
import { beforeEach, describe, expect, test } from 'vitest';
import { page } from 'vitest/browser';
import { setLocale } from '$lib/i18n';
import StatsPanel from './StatsPanel.svelte';

const LONG_TYPE = 'Tipo'.repeat(750);

beforeEach(async () => {
  setLocale('pt');
  await page.viewport(900, 600);
});

describe('the statistics panel', () => {
  test('cuts a type of 3,000 characters, whole in its tooltip, and keeps the table within the panel', async () => {
    render(StatsPanel, {
      stats: { total_properties: 30, properties_changed: 12, types_count: 2, processing_time_ms: 40 },
      comparison: {
        total: 30,
        changed: 12,
        unchanged: 18,
        by_type: [
          { property_type: LONG_TYPE, total: 20, changed: 10 },
          { property_type: 'PenColor', total: 10, changed: 2 },
        ],
      },
    });
    const table = page.getByTestId('stats-by-type');
    await expect.element(table).toBeVisible();
    const panel = page.getByTestId('stats-panel').element().getBoundingClientRect();
    const box = table.element().getBoundingClientRect();
    expect(box.right).toBeLessThanOrEqual(panel.right);
    expect(box.width).toBeLessThanOrEqual(900);

    const cell = page.getByTitle(LONG_TYPE).element() as HTMLElement;
    expect(cell.textContent?.trim()).toBe(LONG_TYPE);
    expect(cell.getBoundingClientRect().height).toBeLessThan(40);
    // Every figure of the long type's row is in view.
    const figures = [...(cell.parentElement as HTMLElement).children].slice(1);
    expect(figures.map((figure) => figure.textContent?.trim())).toEqual(['20', '10', '50.0%']);
    for (const figure of figures) expect(figure.getBoundingClientRect().right).toBeLessThanOrEqual(box.right);
  });
});

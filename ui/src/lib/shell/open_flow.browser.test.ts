import { render } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { page, userEvent } from 'vitest/browser';
import type { Property, SearchResult } from '$lib/api/records';
import ExportPage from '$lib/pages/export/ExportPage.svelte';
import SearchPage from '$lib/pages/search/SearchPage.svelte';
import { replaceSelected } from '$lib/pages/search/search_actions';
import { comparisonStats, processingStats, resetStores } from '$lib/stores/data';
import { notifications } from '$lib/stores/notifications';
import { searchQuery, searchReplaceValue, searchTypeFilter } from '$lib/stores/page_state';
import { emptyData, installFakeNative, propertyRow, type FakeNative } from '$lib/testing/fake_native';
import { openProjectFlow } from './flows';

// Two projects whose second properties share a position: a selection kept across the open
// would name the other project's property.
const FIRST = '/p/primeiro.delva';
const SECOND = '/p/segundo.delva';
const PROJECTS: Record<string, Property[]> = {
  [FIRST]: [
    propertyRow('Janela/largura', 'Length', 1.2),
    propertyRow('Parede/altura', 'Length', 3),
    propertyRow('Parede/espessura', 'Length', 0.2),
  ],
  [SECOND]: [propertyRow('Porta/cor', 'String', 'branco'), propertyRow('Porta/altura', 'Length', 2.1)],
};

let native: FakeNative;

function hitsOf(properties: Property[], pattern: string, typeFilter: unknown): SearchResult[] {
  const hits: SearchResult[] = [];
  properties.forEach((property, index) => {
    const at = property.meaning.toLowerCase().indexOf(pattern.toLowerCase());
    if (at < 0 || (typeFilter && property.type !== typeFilter)) return;
    hits.push({
      index,
      meaning: property.meaning,
      property_type: property.type,
      current_value: String(property.value),
      match_start: at,
      match_end: at + pattern.length,
    });
  });
  return hits;
}

beforeEach(async () => {
  resetStores();
  notifications.clear();
  native = installFakeNative();
  native.handle('open_project', ({ path }) => {
    const properties = PROJECTS[String(path)];
    native.data = {
      ...emptyData(),
      properties,
      propertyTypes: [...new Set(properties.map((property) => property.type))].sort(),
    };
    return null;
  });
  native.handle('search_properties_paginated', ({ pattern, typeFilter, offset, limit }) => {
    const hits = hitsOf(native.data.properties, String(pattern), typeFilter);
    return [hits.slice(Number(offset), Number(offset) + Number(limit)), hits.length];
  });
  native.handle('process_mappings', () => ({
    total_properties: native.data.properties.length,
    properties_changed: 1,
    types_count: 1,
    processing_time_ms: 12,
  }));
  native.handle('get_comparison_stats', () => ({
    total: native.data.properties.length,
    changed: 1,
    unchanged: native.data.properties.length - 1,
    by_type: [{ property_type: 'Length', total: native.data.properties.length, changed: 1 }],
  }));
  native.handle('replace_values', ({ indices }) => (indices as number[]).length);
  native.handle('get_recent_projects', () => []);
  native.handle('get_granular_summary', () => ({
    favoritesCount: 0,
    manualCount: 0,
    totalEntries: 0,
    groups: [],
  }));
  expect(await openProjectFlow(FIRST)).toBe(true);
});

afterEach(() => notifications.clear());

const meanings = () =>
  [...document.querySelectorAll('[data-testid="result-meaning"]')].map((cell) => cell.getAttribute('title'));
const selectedRows = () =>
  document.querySelectorAll('[data-testid="result-row"][aria-selected="true"]').length;

describe('opening another project', () => {
  test('the search page searches the opened project, keeps what the user typed and selects nothing', async () => {
    render(SearchPage);
    await userEvent.fill(page.getByTestId('search-field'), 'altura');
    await expect.poll(meanings).toEqual(['Parede/altura']);
    await userEvent.click(page.getByRole('checkbox', { name: 'Parede/altura' }));
    await userEvent.fill(page.getByTestId('replace-value'), '2.5');
    await expect.element(page.getByTestId('replace-selected')).toBeEnabled();

    expect(await openProjectFlow(SECOND)).toBe(true);
    await expect.poll(meanings).toEqual(['Porta/altura']);
    expect(selectedRows()).toBe(0);
    expect([get(searchQuery), get(searchTypeFilter), get(searchReplaceValue)]).toEqual(['altura', '', '2.5']);
    await expect.element(page.getByTestId('replace-value')).toHaveValue('2.5');
    await expect.element(page.getByTestId('replace-selected')).toBeDisabled();
    await expect.element(page.getByTestId('search-total')).toHaveTextContent('1');

    // Whatever asks for it, a replace of the selection has nothing left to replace.
    await replaceSelected(() => {});
    expect(native.argsOf('replace_values')).toEqual([]);
    expect(native.argsOf('search_properties_paginated').at(-1)).toMatchObject({
      pattern: 'altura',
      offset: 0,
    });
  });

  test('a reload that fails after the open still leaves nothing of the closed project selected', async () => {
    render(SearchPage);
    await userEvent.fill(page.getByTestId('search-field'), 'altura');
    await expect.poll(meanings).toEqual(['Parede/altura']);
    await userEvent.click(page.getByRole('checkbox', { name: 'Parede/altura' }));
    native.handle('get_properties', () => {
      throw new Error('leitura falhou');
    });

    expect(await openProjectFlow(SECOND)).toBe(false);
    expect(selectedRows()).toBe(0);
    await replaceSelected(() => {});
    expect(native.argsOf('replace_values')).toEqual([]);
  });

  test('the export page shows no figures of the closed project', async () => {
    render(ExportPage);
    await userEvent.click(page.getByTestId('process-button'));
    await expect.element(page.getByTestId('stats-total')).toHaveTextContent('3');

    expect(await openProjectFlow(SECOND)).toBe(true);
    expect([get(processingStats), get(comparisonStats)]).toEqual([null, null]);
    await expect.element(page.getByTestId('stats-panel')).not.toBeInTheDocument();
    await expect.element(page.getByTestId('export-empty')).toHaveTextContent('Processe os mapeamentos');
    await expect
      .element(page.getByTestId('json-card-text'))
      .toHaveTextContent('Processe os mapeamentos para exportar as propriedades');

    await userEvent.click(page.getByTestId('process-button'));
    await expect.element(page.getByTestId('stats-total')).toHaveTextContent('2');
  });
});

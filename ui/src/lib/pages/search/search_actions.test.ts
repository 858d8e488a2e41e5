import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SearchResult } from '../../api/records';

vi.mock('../../api/commands', () => ({
  searchPropertiesPaginated: vi.fn(),
  replaceValues: vi.fn(),
  searchAndReplace: vi.fn(),
  checkpoint: vi.fn(async () => ({ undo: 'history.replaceValues', redo: null })),
  getGranularReplacementsCount: vi.fn(),
  saveGranularReplacements: vi.fn(),
  loadGranularReplacements: vi.fn(),
  openJsonFile: vi.fn(),
  saveJsonFile: vi.fn(),
}));

const commands = await import('../../api/commands');
const stores = await import('../../stores');
const actions = await import('./search_actions');

const hit = (index: number, property_type = 'String'): SearchResult => ({
  index,
  meaning: `Obj/p${index}`,
  property_type,
  current_value: 'a',
  match_start: 0,
  match_end: 1,
});

const calls: string[] = [];
const track = <T>(name: string, answer: T) =>
  vi.fn(async (...args: unknown[]) => {
    calls.push(`${name} ${JSON.stringify(args)}`);
    return answer;
  });

beforeEach(() => {
  calls.length = 0;
  stores.resetStores();
  stores.notifications.clear();
  vi.mocked(commands.checkpoint).mockImplementation(
    track('checkpoint', { undo: 'history.replaceValues', redo: null }),
  );
});
afterEach(() => {
  vi.clearAllMocks();
});

describe('searching', () => {
  it('asks for the page with the query as typed and shows the page field one higher', async () => {
    vi.mocked(commands.searchPropertiesPaginated).mockImplementation(track('search', [[hit(200)], 250]));
    stores.searchQuery.set(' Wall');
    stores.searchSelectedIndices.set(new Set([3]));
    await actions.runSearch(2);
    expect(calls).toEqual(['search [" Wall","contains",false,null,200,100]']);
    expect(get(stores.searchResults)).toEqual([hit(200)]);
    expect(get(stores.searchTotalResults)).toBe(250);
    expect(get(stores.searchPageInput)).toBe('3');
    expect(get(stores.searchSelectedIndices).size).toBe(0);
  });

  it('calls nothing for a query of blanks and shows no hits', async () => {
    stores.searchQuery.set('   ');
    stores.searchResults.set([hit(1)]);
    stores.searchTotalResults.set(1);
    await actions.runSearch(0);
    expect(commands.searchPropertiesPaginated).not.toHaveBeenCalled();
    expect(get(stores.searchResults)).toEqual([]);
    expect(get(stores.searchTotalResults)).toBe(0);
  });

  it('shows the latest search only, whatever order the answers come in', async () => {
    const answers: ((value: [SearchResult[], number]) => void)[] = [];
    vi.mocked(commands.searchPropertiesPaginated).mockImplementation(
      () => new Promise((resolve) => answers.push(resolve)),
    );
    stores.searchQuery.set('wa');
    const older = actions.runSearch(0);
    stores.searchQuery.set('wall');
    const newer = actions.runSearch(0);
    answers[1]([[hit(2)], 1]);
    await newer;
    answers[0]([[hit(1), hit(2)], 2]);
    await older;
    expect(get(stores.searchResults)).toEqual([hit(2)]);
    expect(get(actions.searching)).toBe(false);
  });

  it('goes to the pages that exist and puts the field back for the others', async () => {
    vi.mocked(commands.searchPropertiesPaginated).mockImplementation(track('search', [[hit(1)], 250]));
    stores.searchQuery.set('p');
    stores.searchTotalResults.set(250);
    stores.searchPage.set(1);
    for (const text of ['4', 'três', '0']) {
      stores.searchPageInput.set(text);
      expect(await actions.commitPageField(text)).toBe(false);
      expect(get(stores.searchPageInput)).toBe('2');
    }
    await actions.goToPage(3);
    expect(calls).toEqual([]);
    expect(await actions.commitPageField('3')).toBe(true);
    expect(calls).toEqual(['search ["p","contains",false,null,200,100]']);
    expect(get(stores.searchPage)).toBe(2);
  });

  it('searches again on opening only without rows, or after the change history moved', async () => {
    vi.mocked(commands.searchPropertiesPaginated).mockImplementation(track('search', [[hit(1)], 1]));
    expect(actions.needsSearchOnOpen()).toBe(false);
    stores.searchQuery.set('p');
    expect(actions.needsSearchOnOpen()).toBe(true);
    await actions.runSearch(0);
    expect(actions.needsSearchOnOpen()).toBe(false);
    stores.dataVersion.update((version) => version + 1);
    expect(actions.needsSearchOnOpen()).toBe(true);
  });

  it('sends the type filter, and an empty one as null', async () => {
    vi.mocked(commands.searchPropertiesPaginated).mockImplementation(track('search', [[], 0]));
    stores.searchQuery.set('p');
    stores.searchTypeFilter.set('PenColor');
    await actions.runSearch(0);
    stores.searchTypeFilter.set('');
    await actions.runSearch(0);
    expect(calls).toEqual([
      'search ["p","contains",false,"PenColor",0,100]',
      'search ["p","contains",false,null,0,100]',
    ]);
  });
});

describe('the selection', () => {
  it('drops the value when a search empties a selection, and keeps it over searches that select nothing', async () => {
    vi.mocked(commands.searchPropertiesPaginated).mockImplementation(
      track('search', [[hit(1), hit(2)], 250]),
    );
    vi.mocked(commands.searchAndReplace).mockImplementation(track('replaceAll', 250));
    stores.searchQuery.set('p');
    await actions.runSearch(0);
    stores.searchReplaceValue.set('novo');
    for (const search of [
      () => actions.runSearch(0),
      () => actions.goToPage(1),
      () => actions.commitPageField('3'),
      () => actions.replaceAll(() => {}),
    ]) {
      await search();
      expect(get(stores.searchReplaceValue)).toBe('novo');
    }
    actions.setSelection(new Set([1]));
    await actions.goToPage(0);
    expect(get(stores.searchSelectedIndices).size).toBe(0);
    expect(get(stores.searchReplaceValue)).toBe('');
  });

  it('keeps the value for one type and drops it when the types mix', () => {
    stores.searchResults.set([hit(1, 'PenColor'), hit(2, 'PenColor'), hit(3, 'String')]);
    stores.searchReplaceValue.set('7');
    actions.setSelection(new Set([1, 2]));
    expect(get(stores.searchSelectedResultsType)).toBe('PenColor');
    expect(get(stores.searchReplaceValue)).toBe('7');
    actions.setSelection(new Set([1, 3]));
    expect(get(stores.searchSelectedResultsType)).toBeNull();
    expect(get(stores.searchHasMixedTypes)).toBe(true);
    expect(get(stores.searchReplaceValue)).toBe('');
  });
});

describe('after another project was opened', () => {
  it.each([
    [
      'searches its first page again for the query',
      'p',
      ['search ["p","contains",false,"Length",0,100]'],
      [hit(9)],
    ],
    ['shows no rows for a blank query', '  ', [], []],
  ])('%s, keeping what the user typed and no selection', async (_, query, searched, rows) => {
    vi.mocked(commands.searchPropertiesPaginated).mockImplementation(track('search', [[hit(9)], 1]));
    stores.searchQuery.set(query);
    stores.searchTypeFilter.set('Length');
    stores.searchResults.set([hit(1, 'Length'), hit(2, 'Length')]);
    stores.searchTotalResults.set(250);
    stores.searchPage.set(2);
    stores.searchSelectedIndices.set(new Set([2]));
    stores.searchSelectedResultsType.set('Length');
    stores.searchReplaceValue.set('2.5');
    await actions.searchOpenedProject();
    expect(calls).toEqual(searched);
    expect(get(stores.searchResults)).toEqual(rows);
    expect(get(stores.searchPage)).toBe(0);
    expect(get(stores.searchSelectedIndices).size).toBe(0);
    expect(get(stores.searchSelectedResultsType)).toBeNull();
    expect([get(stores.searchQuery), get(stores.searchTypeFilter), get(stores.searchReplaceValue)]).toEqual([
      query,
      'Length',
      '2.5',
    ]);
  });
});

describe('replacing', () => {
  beforeEach(() => {
    vi.mocked(commands.searchPropertiesPaginated).mockImplementation(track('search', [[hit(5)], 1]));
    stores.searchQuery.set('p');
    stores.searchResults.set([hit(5), hit(1)]);
    stores.searchPage.set(0);
  });

  it('replaces the selected rows in the order chosen after an undo point, then searches and refreshes', async () => {
    vi.mocked(commands.replaceValues).mockImplementation(track('replace', 2));
    actions.setSelection(new Set([5, 1]));
    stores.searchReplaceValue.set('novo');
    const refresh = vi.fn(() => calls.push('refresh'));
    await actions.replaceSelected(refresh);
    expect(calls).toEqual([
      'checkpoint ["history.replaceValues"]',
      'replace [[5,1],"novo"]',
      'search ["p","contains",false,null,0,100]',
      'refresh',
    ]);
    expect(get(stores.notifications).map((n) => [n.type, n.message])).toEqual([
      ['success', '2 valores substituídos'],
    ]);
    expect(get(stores.isLoading)).toBe(false);
  });

  it('replaces every hit with the filter the page has, null without one', async () => {
    vi.mocked(commands.searchAndReplace).mockImplementation(track('replaceAll', 250));
    stores.searchReplaceValue.set('3');
    await actions.replaceAll(() => {});
    expect(calls.slice(0, 2)).toEqual([
      'checkpoint ["history.replaceValues"]',
      'replaceAll ["p","contains",false,null,"3"]',
    ]);
  });

  it('shows a refused value and keeps the undo point taken', async () => {
    vi.mocked(commands.replaceValues).mockRejectedValue('«x» não é um valor válido para PenColor');
    actions.setSelection(new Set([5]));
    stores.searchReplaceValue.set('x');
    const refresh = vi.fn();
    await actions.replaceSelected(refresh);
    expect(calls).toEqual(['checkpoint ["history.replaceValues"]']);
    expect(refresh).not.toHaveBeenCalled();
    expect(get(stores.notifications).map((n) => [n.type, n.message])).toEqual([
      ['error', 'Erro: «x» não é um valor válido para PenColor'],
    ]);
    expect(get(stores.isLoading)).toBe(false);
  });

  it('starts no second replace while one runs', async () => {
    let finish = () => {};
    vi.mocked(commands.replaceValues).mockImplementation(
      () => new Promise((resolve) => (finish = () => resolve(1))),
    );
    actions.setSelection(new Set([5]));
    stores.searchReplaceValue.set('x');
    const first = actions.replaceSelected(() => {});
    await vi.waitFor(() => expect(commands.replaceValues).toHaveBeenCalledTimes(1));
    await actions.replaceSelected(() => {});
    await actions.replaceAll(() => {});
    finish();
    await first;
    expect(commands.replaceValues).toHaveBeenCalledTimes(1);
    expect(commands.searchAndReplace).not.toHaveBeenCalled();
  });
});

describe('the replacements file', () => {
  it('warns instead of asking for a file when there is nothing to save', async () => {
    vi.mocked(commands.getGranularReplacementsCount).mockResolvedValue(0);
    await actions.saveReplacements();
    expect(commands.saveJsonFile).not.toHaveBeenCalled();
    expect(get(stores.notifications).map((n) => n.type)).toEqual(['warning']);
  });

  it('proposes its own file name and counts what it saved', async () => {
    vi.mocked(commands.getGranularReplacementsCount).mockResolvedValue(3);
    vi.mocked(commands.saveJsonFile).mockResolvedValue('/tmp/s.json');
    vi.mocked(commands.saveGranularReplacements).mockResolvedValue(null);
    await actions.saveReplacements();
    expect(commands.saveJsonFile).toHaveBeenCalledWith('substituicoes.json');
    expect(commands.saveGranularReplacements).toHaveBeenCalledWith('/tmp/s.json');
    expect(get(stores.notifications).map((n) => n.message)).toEqual(['3 substituições guardadas']);
  });

  it('merges a chosen file after an undo point and does nothing when the dialog is cancelled', async () => {
    vi.mocked(commands.openJsonFile).mockResolvedValueOnce(null);
    await actions.loadReplacements(() => {});
    expect(commands.loadGranularReplacements).not.toHaveBeenCalled();

    vi.mocked(commands.openJsonFile).mockResolvedValueOnce('/tmp/s.json');
    vi.mocked(commands.loadGranularReplacements).mockImplementation(track('load', 4));
    vi.mocked(commands.searchPropertiesPaginated).mockImplementation(track('search', [[], 0]));
    stores.searchQuery.set('p');
    const refresh = vi.fn(() => calls.push('refresh'));
    await actions.loadReplacements(refresh);
    expect(calls).toEqual([
      'checkpoint ["history.loadReplacements"]',
      'load ["/tmp/s.json","merge"]',
      'search ["p","contains",false,null,0,100]',
      'refresh',
    ]);
  });
});

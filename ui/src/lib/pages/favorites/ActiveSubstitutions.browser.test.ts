import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { GranularGroup, GranularSummary, ReplacementSource } from '$lib/api/records';
import { translate } from '$lib/i18n';
import { notifications } from '$lib/stores/notifications';
import { installFakeNative, type FakeNative } from '$lib/testing/fake_native';
import ActiveSubstitutions from './ActiveSubstitutions.svelte';

// The native list as the panel's commands change it: entries of meaning, type, value, source.
interface Replacement {
  meaning: string;
  type: string;
  value: string;
  source: ReplacementSource;
}

function summaryOf(list: Replacement[]): GranularSummary {
  const byMeaning = new Map<string, Replacement[]>();
  for (const entry of list) byMeaning.set(entry.meaning, [...(byMeaning.get(entry.meaning) ?? []), entry]);
  const groups: GranularGroup[] = [...byMeaning.entries()]
    .sort(([a], [b]) => (a < b ? -1 : 1))
    .map(([meaning, entries]) => {
      const winner = entries[entries.length - 1];
      return {
        meaning,
        propertyType: winner.type,
        winningValue: winner.value,
        winningSource: winner.source,
        layers: [winner, ...entries.slice(0, -1)].map((entry) => ({
          value: entry.value,
          source: entry.source,
          winning: entry === winner,
        })),
        needsReview: false,
      };
    });
  return {
    favoritesCount: list.filter((entry) => entry.source === 'favorite').length,
    manualCount: list.filter((entry) => entry.source === 'manual').length,
    totalEntries: list.length,
    groups,
  };
}

function nativeWith(list: Replacement[]): FakeNative {
  const native = installFakeNative();
  native.handle('get_granular_summary', () => summaryOf(list));
  native.handle('remove_granular_replacement', ({ meaning, propertyType, source }) => {
    const before = list.length;
    list.splice(
      0,
      list.length,
      ...list.filter((e) => !(e.meaning === meaning && e.type === propertyType && e.source === source)),
    );
    return list.length < before;
  });
  native.handle('clear_granular_replacements_by_source', ({ source }) => {
    const before = list.length;
    list.splice(0, list.length, ...list.filter((e) => e.source !== source));
    return before - list.length;
  });
  native.handle('clear_granular_replacements', () => {
    list.length = 0;
    return null;
  });
  return native;
}

const door = (name: string, value: string, source: ReplacementSource, type = 'Length'): Replacement => ({
  meaning: `Door/${name}`,
  type,
  value,
  source,
});

const toastTexts = () => get(notifications).map((toast) => toast.message);

beforeEach(() => notifications.clear());
afterEach(() => notifications.clear());

async function shown(context?: 'favorites' | 'search', onchanged?: () => void) {
  const result = render(ActiveSubstitutions, { props: { context, onchanged } });
  const panel = await screen.findByTestId('active-substitutions');
  return { ...result, panel };
}

describe('the active-substitutions panel', () => {
  test.each([
    ['favorites', 'substitutions-clear-favorites', 'substitutions-clear-manual'],
    ['search', 'substitutions-clear-manual', 'substitutions-clear-favorites'],
  ] as const)('in the %s context offers its own clear button only', async (context, offered, absent) => {
    nativeWith([door('A', '1', 'favorite'), door('B', '2', 'manual')]);
    const { panel } = await shown(context);
    expect(within(panel).getByTestId(offered)).toBeTruthy();
    expect(within(panel).queryByTestId(absent)).toBeNull();
    expect(within(panel).getByTestId('substitutions-clear-all')).toBeTruthy();
  });

  test('offers no clear button of a source the list does not hold', async () => {
    nativeWith([door('A', '1', 'favorite')]);
    const { panel } = await shown('search');
    expect(within(panel).queryByTestId('substitutions-clear-manual')).toBeNull();
    expect(within(panel).queryByTestId('substitutions-clear-favorites')).toBeNull();
  });

  test('shows the winner first and removes a layer by the group type and the layer source', async () => {
    const user = userEvent.setup();
    // The favourite layer was made for another type than the manual winner.
    const list = [
      door('A', '0.9', 'favorite', 'length'),
      door('A', '1.2', 'manual'),
      door('B', '3', 'favorite'),
    ];
    const native = nativeWith(list);
    const onchanged = vi.fn();
    const { panel } = await shown('favorites', onchanged);
    expect(within(panel).getByTestId('substitutions-breakdown').textContent).toContain(
      translate('activeSubstitutions.breakdown', { favorites: 2, manual: 1 }),
    );
    await user.click(within(panel).getByTestId('substitutions-toggle'));
    const group = (await within(panel).findAllByTestId('substitution-group'))[0];
    expect(within(group).getByTestId('substitution-value').textContent).toBe('1.2');
    await user.click(within(group).getByTestId('substitution-layers'));
    const layers = await within(group).findAllByTestId('substitution-layer');
    expect(layers.map((layer) => layer.textContent?.replace(/\s+/g, ' ').trim())).toEqual([
      `1.2 ${translate('activeSubstitutions.badgeManual')} ● ${translate('activeSubstitutions.applied')}`,
      `0.9 ${translate('activeSubstitutions.badgeFavorite')} ○ ${translate('activeSubstitutions.latent')}`,
    ]);

    await user.click(within(layers[1]).getByTestId('substitution-remove'));
    await vi.waitFor(() => expect(onchanged).toHaveBeenCalledTimes(1));
    expect(native.argsOf('remove_granular_replacement')).toEqual([
      { meaning: 'Door/A', propertyType: 'Length', source: 'favorite' },
    ]);
    expect(native.argsOf('checkpoint')).toEqual([{ label: 'history.removeReplacement' }]);
    const order = native.calls.filter((name) => name !== 'get_history_state');
    expect(order.slice(order.indexOf('checkpoint'))).toEqual([
      'checkpoint',
      'remove_granular_replacement',
      'get_granular_summary',
    ]);
    expect(toastTexts()).toEqual([translate('activeSubstitutions.removed')]);
  });

  test('removing the only layer of the last group hides the panel', async () => {
    const user = userEvent.setup();
    nativeWith([door('A', '1', 'manual')]);
    const { panel } = await shown('search');
    await user.click(within(panel).getByTestId('substitutions-toggle'));
    await user.click(await within(panel).findByTestId('substitution-remove'));
    await vi.waitFor(() => expect(screen.queryByTestId('active-substitutions')).toBeNull());
  });

  test.each([
    ['favorites', 'substitutions-clear-favorites', 'activeSubstitutions.clearedFavorites', 'favorite', 2],
    ['search', 'substitutions-clear-manual', 'activeSubstitutions.clearedManual', 'manual', 1],
  ] as const)(
    'clears by source in the %s context with an undo point',
    async (context, button, toast, source, count) => {
      const user = userEvent.setup();
      const native = nativeWith([
        door('A', '1', 'favorite'),
        door('B', '2', 'manual'),
        door('C', '3', 'favorite'),
      ]);
      const { panel } = await shown(context);
      await user.click(within(panel).getByTestId(button));
      await vi.waitFor(() => expect(toastTexts()).toEqual([translate(toast, { count })]));
      expect(native.argsOf('clear_granular_replacements_by_source')).toEqual([{ source }]);
      expect(native.argsOf('checkpoint')).toEqual([{ label: 'history.clearReplacements' }]);
    },
  );

  test('clears all, and a failure shows its text and ends the busy state', async () => {
    const user = userEvent.setup();
    const native = nativeWith([door('A', '1', 'favorite')]);
    native.failing.set('clear_granular_replacements', 'Falhou');
    const { panel } = await shown();
    const clearAll = within(panel).getByTestId<HTMLButtonElement>('substitutions-clear-all');
    await user.click(clearAll);
    await vi.waitFor(() => expect(toastTexts()).toEqual([`${translate('common.error')}: Falhou`]));
    expect(clearAll.disabled).toBe(false);

    native.failing.delete('clear_granular_replacements');
    await user.click(clearAll);
    await vi.waitFor(() => expect(screen.queryByTestId('active-substitutions')).toBeNull());
    expect(toastTexts().at(-1)).toBe(translate('activeSubstitutions.clearedAll'));
  });

  test('takes no second change while one runs', async () => {
    const user = userEvent.setup();
    const native = nativeWith([door('A', '1', 'favorite'), door('B', '2', 'favorite')]);
    const release = native.hold('remove_granular_replacement');
    const { panel } = await shown();
    await user.click(within(panel).getByTestId('substitutions-toggle'));
    const removes = await within(panel).findAllByTestId<HTMLButtonElement>('substitution-remove');
    await user.click(removes[0]);
    await vi.waitFor(() => expect(removes[1].disabled).toBe(true));
    await user.click(removes[1]);
    await user.click(within(panel).getByTestId('substitutions-clear-all'));
    release();
    await vi.waitFor(() => expect(toastTexts()).toEqual([translate('activeSubstitutions.removed')]));
    expect(native.argsOf('remove_granular_replacement')).toHaveLength(1);
    expect(native.calls).not.toContain('clear_granular_replacements');
  });

  test('refresh() reads the list anew for the page that changed it', async () => {
    const list = [door('A', '1', 'favorite')];
    nativeWith(list);
    const { component } = await shown();
    list.push(door('B', '2', 'manual'));
    await component.refresh();
    await vi.waitFor(() => expect(screen.getByTestId('substitutions-count').textContent).toBe('(2)'));
  });
});

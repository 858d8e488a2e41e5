// What the active-substitutions panel offers in each context, and the actions behind its
// buttons: each sets an undo point first, changes the native list, and is followed by a
// refresh of the panel, the changed callback and a toast.

import {
  clearGranularReplacements,
  clearGranularReplacementsBySource,
  removeGranularReplacement,
} from '../../api/commands';
import type { GranularGroup, GranularLayer, GranularSummary, ReplacementSource } from '../../api/records';
import { translate, type TextKey } from '../../i18n';
import { saveCheckpoint } from '../../stores/history';
import { errorToast, notifications } from '../../stores/notifications';

/** Where the panel is shown: it clears the replacements that the page it sits on makes. */
export type SubstitutionsContext = 'favorites' | 'search';

/** The source the context's clear button removes, when the summary has any of it. */
export function clearableSource(
  context: SubstitutionsContext,
  summary: GranularSummary,
): ReplacementSource | null {
  if (context === 'favorites') return summary.favoritesCount > 0 ? 'favorite' : null;
  return summary.manualCount > 0 ? 'manual' : null;
}

export function reviewCount(summary: GranularSummary): number {
  return summary.groups.reduce((count, group) => count + (group.needsReview ? 1 : 0), 0);
}

/** The expanded meanings that still name a group. */
export function keptExpanded(expanded: ReadonlySet<string>, groups: readonly GranularGroup[]): Set<string> {
  if (expanded.size === 0) return new Set();
  const meanings = new Set(groups.map((group) => group.meaning));
  return new Set([...expanded].filter((meaning) => meanings.has(meaning)));
}

export const SOURCE_BADGES: Record<ReplacementSource, TextKey> = {
  favorite: 'activeSubstitutions.badgeFavorite',
  manual: 'activeSubstitutions.badgeManual',
};

/** A change the panel makes: its undo label, the native call, and the toast it ends with. */
export interface PanelChange {
  label: string;
  run: () => Promise<string>;
}

/**
 * Removes one layer. The native list is keyed by meaning, type and source, and the group names
 * its winner's type, so a layer of another type is not what this removes: the entries of the
 * winning type from that layer's source are.
 */
export function removeLayer(group: GranularGroup, layer: GranularLayer): PanelChange {
  return {
    label: 'history.removeReplacement',
    run: async () => {
      await removeGranularReplacement(group.meaning, group.propertyType, layer.source);
      return translate('activeSubstitutions.removed');
    },
  };
}

export function clearSource(source: ReplacementSource): PanelChange {
  return {
    label: 'history.clearReplacements',
    run: async () => {
      const count = await clearGranularReplacementsBySource(source);
      const key =
        source === 'favorite' ? 'activeSubstitutions.clearedFavorites' : 'activeSubstitutions.clearedManual';
      return translate(key, { count });
    },
  };
}

export function clearAll(): PanelChange {
  return {
    label: 'history.clearReplacements',
    run: async () => {
      await clearGranularReplacements();
      return translate('activeSubstitutions.clearedAll');
    },
  };
}

/** Runs a change with its undo point; the toast tells how it ended. */
export async function runChange(change: PanelChange, after: () => Promise<void>): Promise<void> {
  try {
    await saveCheckpoint(change.label);
    const message = await change.run();
    await after();
    notifications.info(message);
  } catch (error) {
    errorToast(error);
  }
}

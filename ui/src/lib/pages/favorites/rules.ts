// What the favourites page decides from its entries and the selection: which selected
// favourites would be discarded for conflicts, what select all picks, the counts of the stats
// bar and the sections of the preview. Pure functions, so that the page only arranges them and
// a large folder pays for each rule once per change rather than once per row.

import type { FavoriteMatch, FavoriteParameter, FavoritePreview } from '../../api/records';

/** What the rules read of an entry of the page: its file and its preview, once it arrived. */
export interface PreviewedEntry {
  info: { path: string };
  matchResult: FavoritePreview | null;
  isLoading: boolean;
}

// A preview never changes once stored, so its keys are made once however often the rules run.
const keysOfPreview = new WeakMap<FavoritePreview, ReadonlySet<string>>();
const NO_KEYS: ReadonlySet<string> = new Set();

/**
 * The keys a favourite would change: one per match that changes a value. The parameter type is
 * part of the key because the native side keeps one replacement per meaning and type.
 */
export function matchedKeys(preview: FavoritePreview | null): ReadonlySet<string> {
  if (!preview) return NO_KEYS;
  let keys = keysOfPreview.get(preview);
  if (!keys) {
    const made = new Set<string>();
    for (const match of preview.matches)
      if (match.status === 'matched') made.add(`${match.json_meaning}:${match.parameter_type}`);
    keys = made;
    keysOfPreview.set(preview, keys);
  }
  return keys;
}

/** The matches that would change a value, as the list counts them for a favourite. */
export function matchedCount(preview: FavoritePreview | null): number {
  return preview?.matches.reduce((count, match) => count + (match.status === 'matched' ? 1 : 0), 0) ?? 0;
}

export function hasChanges(entry: PreviewedEntry): boolean {
  return matchedKeys(entry.matchResult).size > 0;
}

function groupByObject<T extends PreviewedEntry>(entries: Iterable<T>): Map<string, T[]> {
  const groups = new Map<string, T[]>();
  for (const entry of entries) {
    const object = entry.matchResult!.object_name;
    const group = groups.get(object);
    if (group) group.push(entry);
    else groups.set(object, [entry]);
  }
  return groups;
}

/**
 * The selected favourites that an earlier selected favourite of the same object already covers
 * for at least one key: applying both would let the later one silently overwrite the earlier.
 * A later entry counts as conflicting even when the earlier one is itself conflicting, so the
 * rule is the same as comparing every pair; the keys seen so far make it linear in the keys.
 */
export function conflictingPaths(
  entries: readonly PreviewedEntry[],
  selected: ReadonlySet<string>,
): Set<string> {
  const conflicting = new Set<string>();
  if (selected.size < 2) return conflicting;
  const chosen = entries.filter((entry) => entry.matchResult && selected.has(entry.info.path));
  for (const group of groupByObject(chosen).values()) {
    if (group.length < 2) continue;
    const seen = new Set<string>();
    for (const entry of group) {
      const keys = matchedKeys(entry.matchResult);
      for (const key of keys)
        if (seen.has(key)) {
          conflicting.add(entry.info.path);
          break;
        }
      for (const key of keys) seen.add(key);
    }
  }
  return conflicting;
}

/**
 * The selection select all makes, in the order it is made: per object, every favourite with
 * changes when none of them shares a key with another, else only the first of them.
 */
export function selectAllPaths(entries: readonly PreviewedEntry[]): string[] {
  const paths: string[] = [];
  for (const group of groupByObject(entries.filter(hasChanges)).values()) {
    const seen = new Set<string>();
    let shared = false;
    for (const entry of group) {
      for (const key of matchedKeys(entry.matchResult)) {
        if (seen.has(key)) shared = true;
        seen.add(key);
      }
    }
    for (const entry of shared ? group.slice(0, 1) : group) paths.push(entry.info.path);
  }
  return paths;
}

export interface FavoriteStats {
  total: number;
  /** Previews that have ended, with an answer or a failure. */
  analysed: number;
  withChanges: number;
  selectedCount: number;
  conflicting: Set<string>;
  validSelectedCount: number;
  /** Distinct keys the favourites that would be applied change. */
  totalChanges: number;
}

export function favoriteStats(
  entries: readonly PreviewedEntry[],
  selected: ReadonlySet<string>,
): FavoriteStats {
  const conflicting = conflictingPaths(entries, selected);
  let analysed = 0;
  let withChanges = 0;
  const changed = new Set<string>();
  for (const entry of entries) {
    if (!entry.isLoading) analysed += 1;
    if (hasChanges(entry)) withChanges += 1;
    const path = entry.info.path;
    if (entry.matchResult && selected.has(path) && !conflicting.has(path))
      for (const key of matchedKeys(entry.matchResult)) changed.add(key);
  }
  let validSelectedCount = 0;
  for (const path of selected) if (!conflicting.has(path)) validSelectedCount += 1;
  return {
    total: entries.length,
    analysed,
    withChanges,
    selectedCount: selected.size,
    conflicting,
    validSelectedCount,
    totalChanges: changed.size,
  };
}

/** The selected paths that apply, in the order they were selected. */
export function pathsToApply(selected: ReadonlySet<string>, conflicting: ReadonlySet<string>): string[] {
  return [...selected].filter((path) => !conflicting.has(path));
}

export interface PreviewSections {
  matched: FavoriteMatch[];
  noChange: FavoriteMatch[];
  typeMismatch: FavoriteMatch[];
  unmatched: FavoriteParameter[];
}

export function previewSections(preview: FavoritePreview): PreviewSections {
  const sections: PreviewSections = {
    matched: [],
    noChange: [],
    typeMismatch: [],
    unmatched: preview.unmatched,
  };
  for (const match of preview.matches) {
    if (match.status === 'matched') sections.matched.push(match);
    else if (match.status === 'no_change') sections.noChange.push(match);
    else if (match.status === 'type_mismatch') sections.typeMismatch.push(match);
  }
  return sections;
}

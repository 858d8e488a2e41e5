// Selections held in stores: each change makes a new set, so that the store's readers see it.

/** The set with `item` added, or taken away when it is there; the others keep their order. */
export function toggled<T>(set: ReadonlySet<T>, item: T): Set<T> {
  const next = new Set(set);
  if (!next.delete(item)) next.add(item);
  return next;
}

/** Whether the two sets hold the same items, in whatever order they were chosen. */
export function sameMembers<T>(a: ReadonlySet<T>, b: ReadonlySet<T>): boolean {
  if (a.size !== b.size) return false;
  for (const item of a) if (!b.has(item)) return false;
  return true;
}

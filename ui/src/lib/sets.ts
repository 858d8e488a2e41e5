// Selections held in stores: each change makes a new set, so that the store's readers see it.

/** The set with `item` added, or taken away when it is there; the others keep their order. */
export function toggled<T>(set: ReadonlySet<T>, item: T): Set<T> {
  const next = new Set(set);
  if (!next.delete(item)) next.add(item);
  return next;
}

// Many requests to the native side at once, with a bound on how many are in flight: a browser
// refuses fetches beyond its own limit of pending requests ("Failed to fetch"), which would show
// a sound favourite as one whose preview failed.

/** Calls `run` for every item, at most `limit` at a time, in item order; resolves when all have ended. */
export async function forEachAtMost<T>(
  items: readonly T[],
  limit: number,
  run: (item: T) => Promise<void>,
): Promise<void> {
  let next = 0;
  const worker = async () => {
    while (next < items.length) await run(items[next++]);
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
}

// The pages are served as files by the native side: nothing renders on a server and nothing is
// prerendered besides the single fallback page.
export const ssr = false;
export const prerender = false;

// See https://svelte.dev/docs/kit/types#app.d.ts
import type { NativeBridge } from '$lib/api/host';

declare global {
  namespace App {}

  interface Window {
    /** Injected by the desktop host before the page's own scripts. */
    __DELVA_HOST__?: NativeBridge;
  }
}

export {};

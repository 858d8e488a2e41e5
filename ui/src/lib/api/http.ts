// Web requests carried out by the native side (plug-in "http"), with the browser's request and
// response shapes. The native side lets through only https requests to the maker's service,
// redirects included; a build without a service address refuses them all.

import { invoke } from './host';

export interface HostFetchOptions extends RequestInit {
  /** Redirections followed at most (the native side caps it); 0 answers the redirect itself. */
  maxRedirections?: number;
  /** Milliseconds to wait for the connection. */
  connectTimeout?: number;
  /** A proxy's URL, e.g. "http://proxy:3128". */
  proxy?: string;
}

interface SentResponse {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

export const REQUEST_CANCELLED = 'Request cancelled';

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// Statuses whose Response may not carry a body.
const NULL_BODY = new Set([101, 103, 204, 205, 304]);

/**
 * Like `fetch`, but the request is made natively. When `signal` aborts, the native request is
 * cancelled and the promise fails with "Request cancelled".
 */
export async function hostFetch(
  input: string | URL | Request,
  options: HostFetchOptions = {},
): Promise<Response> {
  const { maxRedirections, connectTimeout, proxy, signal, ...init } = options;
  const request = new Request(input, init);
  if (signal?.aborted) throw new Error(REQUEST_CANCELLED);

  const body = request.body === null ? undefined : toBase64(new Uint8Array(await request.arrayBuffer()));
  // A browser engine's Request may drop names it keeps for itself (User-Agent); the native
  // request sends them, so the caller's own headers are carried over as given.
  const headers = new Headers(request.headers);
  new Headers(init.headers).forEach((value, name) => headers.set(name, value));
  const args: Record<string, unknown> = {
    url: request.url,
    method: request.method,
    headers: Array.from(headers.entries()),
  };
  if (body !== undefined) args.body = body;
  if (maxRedirections !== undefined) args.maxRedirections = maxRedirections;
  if (connectTimeout !== undefined) args.connectTimeout = connectTimeout;
  if (proxy !== undefined) args.proxy = proxy;

  const rid = await invoke<number>('plugin:http|fetch', args);
  let cancelled = false;
  const cancel = () => {
    cancelled = true;
    void invoke('plugin:http|fetch_cancel', { rid }).catch(() => {});
  };
  signal?.addEventListener('abort', cancel, { once: true });
  try {
    if (signal?.aborted) cancel();
    if (cancelled) throw new Error(REQUEST_CANCELLED);
    let sent: SentResponse;
    try {
      sent = await invoke<SentResponse>('plugin:http|fetch_send', { rid });
    } catch (error) {
      if (cancelled) throw new Error(REQUEST_CANCELLED);
      throw new Error(typeof error === 'string' ? error : String(error));
    }
    if (cancelled) throw new Error(REQUEST_CANCELLED);
    const encoded = await invoke<string>('plugin:http|fetch_read_body', { rid });
    if (cancelled) throw new Error(REQUEST_CANCELLED);
    const bytes = fromBase64(encoded);
    const response = new Response(NULL_BODY.has(sent.status) ? null : bytes, {
      status: sent.status,
      statusText: sent.statusText,
      headers: sent.headers,
    });
    Object.defineProperty(response, 'url', { value: sent.url });
    return response;
  } finally {
    signal?.removeEventListener('abort', cancel);
  }
}

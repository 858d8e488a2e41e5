// The front end's own configuration: "/config.json" of the embedded assets (the vendor and the
// maker's service) with the host's name and version, published as stores for the pages.

import { derived, writable } from 'svelte/store';
import { appName, appVersion, assetHeaders } from '../api/host';

export interface AppConfig {
  name: string;
  version: string;
  vendor: string;
}

export interface ApiConfig {
  baseUrl: string;
  apiKey: string;
  endpoints: { telemetry: string } & Record<string, string>;
}

export const appConfig = writable<AppConfig>({ name: '', version: '', vendor: '' });
export const apiConfig = writable<ApiConfig>({
  baseUrl: '',
  apiKey: '',
  endpoints: { telemetry: '/telemetry' },
});

/**
 * Test builds carry a patch number that does not begin with 0 (4.2.1, 4.2.10) or a "-" suffix
 * (4.3.0-rc1); releases end in ".0".
 */
export function isBeta(version: string): boolean {
  return /^\d+\.\d+\.[1-9]\d*$/.test(version) || version.includes('-');
}

/**
 * The About page's version text: a third number above 0 marks a test build, shown after the
 * version in brackets; a "-" suffix alone does not.
 */
export function betaLabel(version: string, label: string): string {
  const m = /^(\d+)\.(\d+)\.(\d+)/.exec(version);
  return m && Number(m[3]) > 0 ? `${version} (${label})` : version;
}

export const isBetaVersion = derived(appConfig, ($config) => isBeta($config.version));

type Section = Record<string, unknown>;

function section(value: unknown): Section {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Section) : {};
}

// The file's members win over the defaults; a member of the wrong type is ignored, so a broken
// file cannot hand the pages a number where they expect a text.
function overlay<T extends Record<string, unknown>>(defaults: T, file: Section): T {
  const out: Record<string, unknown> = { ...defaults };
  for (const [key, value] of Object.entries(file)) {
    if (typeof value === 'string') out[key] = value;
  }
  return out as T;
}

async function hostText(query: () => Promise<string>): Promise<string> {
  try {
    const value = await query();
    return typeof value === 'string' ? value : '';
  } catch {
    return '';
  }
}

async function readConfigFile(fetcher: typeof fetch): Promise<Section> {
  try {
    // The web backend hands the file only to a window's page: it holds the build's keys.
    const response = await fetcher('/config.json', { headers: assetHeaders() });
    if (!response.ok) {
      console.warn(`config.json devolveu HTTP ${response.status}, usando valores por defeito.`);
      return {};
    }
    return section(await response.json());
  } catch (error) {
    console.warn('Nao foi possivel carregar config.json, usando valores por defeito:', error);
    return {};
  }
}

/** Reads "/config.json" and publishes the stores. Never fails: what is missing keeps its default. */
export async function loadAppConfig(
  fetcher: typeof fetch = (input, init) => fetch(input, init),
): Promise<void> {
  const [[version, name], file] = await Promise.all([
    Promise.all([hostText(appVersion), hostText(appName)]),
    readConfigFile(fetcher),
  ]);

  const fileApp = section(file.app);
  const fileApi = section(file.api);
  const app: AppConfig = { ...overlay({ vendor: '' }, { vendor: fileApp.vendor }), name, version };
  const api: ApiConfig = {
    ...overlay({ baseUrl: '', apiKey: '' }, { baseUrl: fileApi.baseUrl, apiKey: fileApi.apiKey }),
    endpoints: overlay({ telemetry: '/telemetry' }, section(fileApi.endpoints)),
  };

  appConfig.set(app);
  apiConfig.set(api);
}

// The usage statistics send their batches through the native side's web requests.
export { hostFetch, REQUEST_CANCELLED, type HostFetchOptions } from '../api/http';

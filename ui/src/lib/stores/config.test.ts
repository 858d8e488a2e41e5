import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { apiConfig, appConfig, betaLabel, isBeta, isBetaVersion, loadAppConfig } from './config';
import { setTransport, type Transport } from '../api/host';

function fakeHost(answers: Record<string, unknown>) {
  const transport: Transport = {
    kind: 'web',
    inHost: true,
    assetHeaders: { Authorization: 'Bearer T' },
    invoke: (name) => (name in answers ? Promise.resolve(answers[name]) : Promise.reject(`no ${name}`)),
    listen: () => () => {},
  };
  setTransport(transport);
}

const served = (body: unknown, status = 200) =>
  (async () =>
    new Response(typeof body === 'string' ? body : JSON.stringify(body), { status })) as typeof fetch;

afterEach(() => {
  setTransport(null);
  vi.restoreAllMocks();
});

describe('loadAppConfig', () => {
  const host = { 'host:app_version': '4.2.0', 'host:app_name': 'Kavon Delva' };

  const cases: [
    string,
    unknown,
    { vendor: string; baseUrl: string; apiKey: string; endpoints: Record<string, string> },
  ][] = [
    [
      'the shipped file',
      { app: { vendor: 'TARLO' }, api: { baseUrl: '', endpoints: { telemetry: '/telemetry' }, apiKey: '' } },
      { vendor: 'TARLO', baseUrl: '', apiKey: '', endpoints: { telemetry: '/telemetry' } },
    ],
    [
      'only a base URL',
      { api: { baseUrl: 'B' } },
      { vendor: '', baseUrl: 'B', apiKey: '', endpoints: { telemetry: '/telemetry' } },
    ],
    [
      'endpoints merged one level deeper',
      { api: { endpoints: { update: '/u' } } },
      { vendor: '', baseUrl: '', apiKey: '', endpoints: { telemetry: '/telemetry', update: '/u' } },
    ],
    [
      'a file endpoint wins',
      { api: { endpoints: { telemetry: '/t2' }, apiKey: 'k' } },
      { vendor: '', baseUrl: '', apiKey: 'k', endpoints: { telemetry: '/t2' } },
    ],
    [
      'members of the wrong type keep their defaults',
      { app: { vendor: 7 }, api: { baseUrl: null, endpoints: { telemetry: 3 } } },
      { vendor: '', baseUrl: '', apiKey: '', endpoints: { telemetry: '/telemetry' } },
    ],
    [
      'not an object',
      [1, 2],
      { vendor: '', baseUrl: '', apiKey: '', endpoints: { telemetry: '/telemetry' } },
    ],
  ];

  it.each(cases)('%s', async (_, file, expected) => {
    fakeHost(host);
    await loadAppConfig(served(file));
    expect(get(appConfig)).toEqual({ name: 'Kavon Delva', version: '4.2.0', vendor: expected.vendor });
    expect(get(apiConfig)).toEqual({
      baseUrl: expected.baseUrl,
      apiKey: expected.apiKey,
      endpoints: expected.endpoints,
    });
  });

  it("asks for the file with the window's token", async () => {
    fakeHost(host);
    const fetcher = vi.fn(served({ app: { vendor: 'V' } }));
    await loadAppConfig(fetcher as typeof fetch);
    expect(fetcher).toHaveBeenCalledWith('/config.json', { headers: { Authorization: 'Bearer T' } });
    expect(get(appConfig).vendor).toBe('V');
  });

  it("takes the host's name and version over the file's", async () => {
    fakeHost(host);
    await loadAppConfig(served({ app: { vendor: 'V', version: '9.9.9', name: 'Other' } }));
    expect(get(appConfig)).toEqual({ name: 'Kavon Delva', version: '4.2.0', vendor: 'V' });
  });

  it('leaves the name and version empty when the host cannot say', async () => {
    fakeHost({});
    await loadAppConfig(served({ app: { vendor: 'V' } }));
    expect(get(appConfig)).toEqual({ name: '', version: '', vendor: 'V' });
  });

  it('warns with the status and uses the defaults when the file is not served', async () => {
    fakeHost(host);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await loadAppConfig(served('missing', 404));
    expect(warn).toHaveBeenCalledWith('config.json devolveu HTTP 404, usando valores por defeito.');
    expect(get(apiConfig)).toEqual({ baseUrl: '', apiKey: '', endpoints: { telemetry: '/telemetry' } });
  });

  const unreadable: [string, typeof fetch][] = [
    ['the fetch fails', (async () => Promise.reject(new TypeError('offline'))) as typeof fetch],
    ['the body is not JSON', served('{not json')],
  ];

  it.each(unreadable)('warns with the failure when %s', async (_, fetcher) => {
    fakeHost(host);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await expect(loadAppConfig(fetcher)).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0][0]).toBe('Nao foi possivel carregar config.json, usando valores por defeito:');
    expect(warn.mock.calls[0][1]).toBeInstanceOf(Error);
    expect(get(appConfig)).toEqual({ name: 'Kavon Delva', version: '4.2.0', vendor: '' });
  });
});

describe('isBetaVersion', () => {
  const cases: [string, boolean][] = [
    ['4.2.0', false],
    ['4.2.1', true],
    ['4.2.10', true],
    ['4.3.0-rc1', true],
    ['4.2.01', false],
    ['', false],
    ['4.2', false],
    ['10.0.0', false],
  ];

  it.each(cases)('%s is beta: %s', (version, beta) => {
    expect(isBeta(version)).toBe(beta);
  });

  it('follows the published version', async () => {
    fakeHost({ 'host:app_version': '4.2.1', 'host:app_name': 'Kavon Delva' });
    await loadAppConfig(served({}));
    expect(get(isBetaVersion)).toBe(true);
    fakeHost({ 'host:app_version': '4.2.0', 'host:app_name': 'Kavon Delva' });
    await loadAppConfig(served({}));
    expect(get(isBetaVersion)).toBe(false);
  });
});

describe('betaLabel', () => {
  it.each([
    ['4.2.0', '4.2.0'],
    ['4.2.1', '4.2.1 (Beta)'],
    ['4.2.10-rc1', '4.2.10-rc1 (Beta)'],
    ['4.3.0-rc1', '4.3.0-rc1'],
    ['4.2', '4.2'],
  ])('%s reads %s', (version, text) => {
    expect(betaLabel(version, 'Beta')).toBe(text);
  });
});

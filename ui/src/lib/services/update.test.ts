import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, type Transport } from '../api/host';
import {
  dismiss,
  install,
  installFromSettings,
  isNewerThanAll,
  manualCheck,
  notesToText,
  resetUpdateFlow,
  setPreInstallStep,
  silentCheck,
  updateDownloading,
  updateState,
  type ProgressEvent,
  type UpdateOffer,
} from './update';

interface Updater {
  offer: UpdateOffer | null | Error;
  appVersion: string | Error;
  progress: ProgressEvent[];
  installFailure: string | null;
  /** The download goes on until this settles. */
  downloading: Promise<void> | null;
  calls: string[];
}

// The host's updater: answers the check with `offer`, and the install with its progress
// events, then `installFailure` (as this platform's updater does) or success.
function fakeUpdater(over: Partial<Updater> = {}): Updater {
  const u: Updater = {
    offer: offer('4.2.1'),
    appVersion: '4.2.0',
    progress: [],
    installFailure: null,
    downloading: null,
    calls: [],
    ...over,
  };
  const listeners = new Map<string, (payload: unknown) => void>();
  const transport: Transport = {
    kind: 'web',
    inHost: true,
    listen: (event, handler) => {
      listeners.set(event, handler as (payload: unknown) => void);
      return () => listeners.delete(event);
    },
    async invoke(name) {
      u.calls.push(name);
      if (name === 'plugin:updater|check') {
        if (u.offer instanceof Error) throw u.offer.message;
        return u.offer;
      }
      if (name === 'host:app_version') {
        if (u.appVersion instanceof Error) throw u.appVersion.message;
        return u.appVersion;
      }
      if (name === 'plugin:updater|download_and_install') {
        for (const p of u.progress) listeners.get('updater-progress')?.(p);
        await u.downloading;
        if (u.installFailure) throw u.installFailure;
        return null;
      }
      return null;
    },
  };
  setTransport(transport);
  return u;
}

function offer(version: string, currentVersion = '4.2.0', body = 'Notas'): UpdateOffer {
  return { currentVersion, version, date: '2026-12-01T10:00:00Z', body };
}

beforeEach(() => resetUpdateFlow());
afterEach(() => {
  setTransport(null);
  vi.restoreAllMocks();
});

describe('isNewerThanAll', () => {
  it.each([
    ['4.2.1', ['4.2.0'], true],
    ['4.2.0', ['4.2.0'], false],
    ['4.1.9', ['4.2.0'], false],
    ['v4.3.0', ['4.2.0'], true],
    ['4.3.0-rc1', ['4.3.0'], false],
    ['4.3.0', ['4.2.0', '4.3.0'], false],
    ['4.3.0', ['4.2.0', 'garbage'], true],
    ['4.3.0', [], false],
    ['4.3.0', ['garbage'], false],
    ['garbage', ['4.2.0'], false],
    ['10.0.0', ['9.99.99'], true],
  ])('%s against %j: %s', (offered, installed, newer) => {
    expect(isNewerThanAll(offered, installed)).toBe(newer);
  });
});

describe('notesToText', () => {
  it('reduces headings, bullets, bold, links, rules and quotes to plain lines', () => {
    const notes =
      '## Novidades\n\n- Um **grande** passo, ver [o site](https://tarlo.pt/delva)\n---\n> Citado\n';
    expect(notesToText(notes)).toBe('Novidades\n• Um grande passo, ver o site\nCitado');
  });
  it('keeps code text and drops the marks; empty notes give nothing', () => {
    expect(notesToText('* use `delva --web`\n#   \n')).toBe('• use delva --web');
    expect(notesToText('')).toBe('');
    expect(notesToText(null)).toBe('');
  });
});

describe('checks', () => {
  it('keeps a newer offer as available with plain notes', async () => {
    fakeUpdater({ offer: offer('4.2.1', '4.2.0', '# Título\n- item') });
    await silentCheck();
    expect(get(updateState)).toEqual({ status: 'available', version: '4.2.1', notes: 'Título\n• item' });
  });

  it('drops an offer that is not newer than both installed versions, with the warning', async () => {
    fakeUpdater({ offer: offer('4.2.1', '4.2.0'), appVersion: '4.2.1' });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await manualCheck()).toBe('uptodate');
    expect(warn).toHaveBeenCalledWith(
      '[Updater] ignorada a versão 4.2.1: não é maior que a instalada (4.2.0, 4.2.1).',
    );
    expect(get(updateState).status).toBe('idle');
  });

  it('drops every offer when neither installed version can be read', async () => {
    fakeUpdater({ offer: offer('9.0.0', ''), appVersion: new Error('no host') });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await manualCheck()).toBe('uptodate');
  });

  it('a silent failure only logs; a manual one answers error; uptodate leaves an earlier offer', async () => {
    const u = fakeUpdater({ offer: new Error('offline') });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await silentCheck();
    expect(warn).toHaveBeenCalledWith('[Updater] verificação falhou:', 'offline');
    expect(get(updateState).status).toBe('idle');
    expect(await manualCheck()).toBe('error');
    u.offer = offer('4.2.1');
    expect(await manualCheck()).toBe('available');
    u.offer = null;
    expect(await manualCheck()).toBe('uptodate');
    expect(get(updateState)).toMatchObject({ status: 'available', version: '4.2.1' });
  });
});

describe('install', () => {
  it('follows the progress, shows ready, and restarts', async () => {
    const seen: (number | undefined)[] = [];
    const u = fakeUpdater({
      progress: [
        { event: 'Started', contentLength: 3 },
        { event: 'Progress', chunkLength: 1 },
        { event: 'Progress', chunkLength: 1 },
        { event: 'Finished' },
      ],
    });
    await silentCheck();
    const off = updateState.subscribe((s) => seen.push(s.progress));
    await install();
    off();
    expect(seen).toEqual([undefined, 0, 33, 67, 100]);
    expect(get(updateDownloading)).toBe(false);
    expect(get(updateState).status).toBe('ready');
    expect(u.calls).toContain('host:process_restart');
  });

  it('keeps the bar unknown while the length is 0 or absent', async () => {
    fakeUpdater({ progress: [{ event: 'Started' }, { event: 'Progress', chunkLength: 5 }] });
    const states: unknown[] = [];
    const off = updateState.subscribe((s) => states.push(s));
    await install();
    off();
    expect(states).toContainEqual({
      status: 'downloading',
      version: '4.2.1',
      notes: 'Notas',
      progress: undefined,
    });
  });

  it("shows this platform's refusal as the error, keeping the version, and does not restart", async () => {
    const text = 'A actualização foi descarregada e verificada, mas não pode ser instalada automaticamente.';
    const u = fakeUpdater({ progress: [{ event: 'Finished' }], installFailure: text });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await install();
    expect(get(updateState)).toEqual({ status: 'error', version: '4.2.1', notes: 'Notas', error: text });
    expect(u.calls).not.toContain('host:process_restart');
  });

  it('asks the pre-install step again before the restart, and a cancel there keeps the process', async () => {
    // No "Finished" before the answer: the answer ends the download.
    const u = fakeUpdater({ progress: [{ event: 'Started', contentLength: 4 }] });
    const answers = [true, false];
    const step = vi.fn(() => answers.shift() ?? false);
    setPreInstallStep(step);
    await install();
    expect(step).toHaveBeenCalledTimes(2);
    expect(u.calls).toContain('plugin:updater|download_and_install');
    expect(u.calls).not.toContain('host:process_restart');
    expect(get(updateState)).toMatchObject({ status: 'ready', progress: 100 });
    expect(get(updateDownloading)).toBe(false);
  });

  it('refuses a second install while one runs, and blocks editing only while it downloads', async () => {
    let finish = () => {};
    const u = fakeUpdater({
      progress: [{ event: 'Started', contentLength: 10 }],
      downloading: new Promise<void>((done) => (finish = done)),
      installFailure: 'não pode ser instalada aqui',
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const step = vi.fn(() => true);
    setPreInstallStep(step);
    const first = install();
    await vi.waitFor(() => expect(get(updateDownloading)).toBe(true));
    await install();
    expect(step).toHaveBeenCalledTimes(1);
    expect(u.calls.filter((name) => name === 'plugin:updater|download_and_install')).toHaveLength(1);
    expect(get(updateState)).toMatchObject({ status: 'downloading', progress: 0 });
    finish();
    await first;
    expect(get(updateDownloading)).toBe(false);
    expect(get(updateState).status).toBe('error');
    // Over, so it may be tried again.
    await install();
    expect(step).toHaveBeenCalledTimes(2);
  });

  it('a cancelled pre-install step leaves the offer available and downloads nothing', async () => {
    const u = fakeUpdater();
    await silentCheck();
    setPreInstallStep(() => false);
    await install();
    expect(get(updateState).status).toBe('available');
    expect(u.calls).not.toContain('plugin:updater|download_and_install');
  });

  it('a failed check before installing sets the error; nothing newer changes nothing', async () => {
    const u = fakeUpdater({ offer: new Error('offline') });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await install();
    expect(get(updateState)).toEqual({ status: 'error', error: 'offline' });
    dismiss();
    u.offer = null;
    await install();
    expect(get(updateState)).toEqual({ status: 'idle' });
  });

  it('dismiss keeps the pending offer, so installing needs no new check', async () => {
    const u = fakeUpdater();
    await silentCheck();
    dismiss();
    expect(get(updateState)).toEqual({ status: 'idle' });
    u.calls.length = 0;
    await install();
    expect(u.calls).not.toContain('plugin:updater|check');
  });

  it('from Settings, asks the main window and closes itself', async () => {
    vi.useFakeTimers();
    try {
      const broadcast = vi.fn(async () => {});
      const closeSelf = vi.fn();
      await installFromSettings({ isMain: false, broadcast, closeSelf });
      expect(broadcast).toHaveBeenCalledWith({ kind: 'custom', key: 'installUpdate', value: null });
      expect(closeSelf).not.toHaveBeenCalled();
      vi.advanceTimersByTime(150);
      expect(closeSelf).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });
});

// The update flow of one window: a silent check at the main window's start, a manual check
// from Settings, the rule by which an offered version counts as newer, and the installation
// (the pre-install step first, the download's progress, the restart). The host's updater
// checks the package's signature before it keeps anything.

import { derived, writable, type Readable } from 'svelte/store';
import { appVersion, invoke, listen, restartProcess } from '../api/host';

export type UpdateStatus = 'idle' | 'available' | 'downloading' | 'ready' | 'error';

export interface UpdateState {
  status: UpdateStatus;
  version?: string;
  notes?: string;
  progress?: number;
  error?: string;
}

/** What the host's updater answers for an offered update. */
export interface UpdateOffer {
  currentVersion: string;
  version: string;
  date: string | null;
  body: string;
}

export type ProgressEvent =
  | { event: 'Started'; contentLength?: number | null }
  | { event: 'Progress'; chunkLength?: number | null }
  | { event: 'Finished' };

export type PreInstallStep = () => boolean | Promise<boolean>;

const state = writable<UpdateState>({ status: 'idle' });
export const updateState: Readable<UpdateState> = { subscribe: state.subscribe };
/** True while a package downloads: the main window blocks editing, so nothing edited is lost. */
export const updateDownloading: Readable<boolean> = derived(state, (s) => s.status === 'downloading');

let pending: UpdateOffer | null = null;
let preInstall: PreInstallStep | null = null;
/** An installation under way, from its first check to the restart; a second one is refused. */
let installing = false;

function messageOf(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** The three numbers of "4.2.0" or "v4.3.0-beta"; null when the text does not begin so. */
export function parseVersion(text: string): [number, number, number] | null {
  const m = /^v?(\d+)\.(\d+)\.(\d+)/.exec(text.trim());
  return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
}

function compare(a: [number, number, number], b: [number, number, number]): number {
  for (let i = 0; i < 3; i++) if (a[i] !== b[i]) return a[i] - b[i];
  return 0;
}

/** True when `offered` is greater than every installed version, and at least one compares. */
export function isNewerThanAll(offered: string, installed: readonly string[]): boolean {
  const o = parseVersion(offered);
  if (!o) return false;
  const comparable = installed.map(parseVersion).filter((v): v is [number, number, number] => v !== null);
  return comparable.length > 0 && comparable.every((v) => compare(o, v) > 0);
}

/** Release notes as plain lines: headings, quotes, bullets, bold, code and links reduced to text. */
export function notesToText(body: string | null | undefined): string {
  if (!body) return '';
  const kept: string[] = [];
  for (const raw of body.split('\n')) {
    let line = raw.trim();
    if (line === '' || /^-{3,}$/.test(line)) continue;
    line = line
      .replace(/^#{1,6}\s*/, '')
      .replace(/^>\s*/, '')
      .replace(/^[-*]\s+/, '• ')
      .replace(/\*\*(.*?)\*\*/g, '$1')
      .replace(/`([^`]*)`/g, '$1')
      .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1');
    if (line.trim() !== '') kept.push(line);
  }
  return kept.join('\n');
}

async function installedVersions(offer: UpdateOffer): Promise<string[]> {
  let host = '';
  try {
    const v = await appVersion();
    host = typeof v === 'string' ? v : '';
  } catch {
    host = '';
  }
  return [offer.currentVersion ?? '', host].filter((v) => v !== '');
}

// Asks the updater and drops an offer that is not newer than what is installed.
async function checkAndFilter(): Promise<UpdateOffer | null> {
  const offer = await invoke<UpdateOffer | null>('plugin:updater|check');
  if (!offer) return null;
  const installed = await installedVersions(offer);
  if (!isNewerThanAll(offer.version, installed)) {
    console.warn(
      `[Updater] ignorada a versão ${offer.version}: não é maior que a instalada (${installed.join(', ')}).`,
    );
    return null;
  }
  return offer;
}

function keep(offer: UpdateOffer): void {
  pending = offer;
  state.set({ status: 'available', version: offer.version, notes: notesToText(offer.body) });
}

export async function silentCheck(): Promise<void> {
  try {
    const offer = await checkAndFilter();
    if (offer) keep(offer);
  } catch (error) {
    console.warn('[Updater] verificação falhou:', error);
  }
}

export async function manualCheck(): Promise<'available' | 'uptodate' | 'error'> {
  try {
    const offer = await checkAndFilter();
    if (!offer) return 'uptodate';
    keep(offer);
    return 'available';
  } catch (error) {
    console.warn('[Updater] verificação manual falhou:', error);
    return 'error';
  }
}

export function setPreInstallStep(step: PreInstallStep | null): void {
  preInstall = step;
}

export async function install(): Promise<void> {
  if (installing) return;
  installing = true;
  try {
    await installOnce();
  } finally {
    installing = false;
  }
}

async function installOnce(): Promise<void> {
  if (!pending) {
    let offer: UpdateOffer | null;
    try {
      offer = await checkAndFilter();
    } catch (error) {
      console.error('[Updater] verificação antes de instalar falhou:', error);
      state.set({ status: 'error', error: messageOf(error) });
      return;
    }
    if (!offer) return;
    keep(offer);
  }
  if (preInstall && !(await preInstall())) return;

  const offer = pending!;
  const base = { version: offer.version, notes: notesToText(offer.body) };
  state.set({ status: 'downloading', ...base, progress: 0 });
  let total = 0;
  let downloaded = 0;
  let finished = false;
  const finish = () => {
    finished = true;
    state.set({ status: 'ready', ...base, progress: 100 });
  };
  const stop = listen<ProgressEvent>('updater-progress', (event) => {
    if (finished) return;
    if (event.event === 'Started') {
      total = event.contentLength ?? 0;
    } else if (event.event === 'Progress') {
      downloaded += event.chunkLength ?? 0;
      state.set({
        status: 'downloading',
        ...base,
        progress: total > 0 ? Math.floor((downloaded / total) * 100 + 0.5) : undefined,
      });
    } else if (event.event === 'Finished') {
      finish();
    }
  });
  try {
    await invoke('plugin:updater|download_and_install');
    // Over once answered, even when the events come later than the answer (the web backend
    // sends them on another connection): the page takes edits again.
    if (!finished) finish();
    // Asked again just before the restart, where the answer counts: nothing unsaved is lost to it.
    if (preInstall && !(await preInstall())) return;
    await restartProcess();
  } catch (error) {
    console.error('[Updater] downloadAndInstall falhou:', error);
    state.set({ status: 'error', ...base, error: messageOf(error) });
  } finally {
    stop();
  }
}

/**
 * From the Settings window: the main window installs (its unsaved-changes prompt runs where
 * the project is), and this window closes shortly after asking it.
 */
export async function installFromSettings(options: {
  isMain: boolean;
  broadcast: (change: { kind: 'custom'; key: 'installUpdate'; value: null }) => Promise<void>;
  closeSelf: () => void;
}): Promise<void> {
  if (options.isMain) return install();
  await options.broadcast({ kind: 'custom', key: 'installUpdate', value: null });
  setTimeout(options.closeSelf, 150);
}

export function dismiss(): void {
  state.set({ status: 'idle' });
}

/** Forgets the window's flow; for tests. */
export function resetUpdateFlow(): void {
  pending = null;
  preInstall = null;
  installing = false;
  state.set({ status: 'idle' });
}

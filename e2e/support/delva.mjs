// Starts the program's web backend for a test: a temporary HOME, the ready line read from
// standard output, and a stop that ends the process and removes the HOME.

import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const READY = /^Delva listening on (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]{64}))$/;

/** The program under test: DELVA_BIN, else build/delva of the repository. */
export function delvaBinary() {
  const bin = process.env.DELVA_BIN ? resolve(process.env.DELVA_BIN) : resolve(here, '../../build/delva');
  if (!existsSync(bin)) {
    throw new Error(
      `The program to test is missing: ${bin}\n` +
        'Build it first (scripts/setup.sh, or cmake -S . -B build -G Ninja && ninja -C build delva),\n' +
        'or point DELVA_BIN at a delva executable.',
    );
  }
  return bin;
}

/**
 * Runs `delva --web --test-hooks ARGS…` and resolves once it printed its ready line, with
 * {url, origin, port, token, stderr(), stop()}. `prepareHome(home)` puts the user's files in
 * the temporary HOME before the program starts.
 */
export async function startDelva(args = [], { timeoutMs = 30_000, prepareHome = async () => {} } = {}) {
  const bin = delvaBinary();
  const home = await mkdtemp(join(tmpdir(), 'delva-e2e-home-'));
  try {
    await prepareHome(home);
  } catch (error) {
    await rm(home, { recursive: true, force: true });
    throw error;
  }
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_DATA_HOME: join(home, '.local/share') };
  // No display: the backend's dialogs come from the test hooks, never from a real window.
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;

  const child = spawn(bin, ['--web', '--test-hooks', ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => (stderr += chunk));

  const exited = new Promise((done) => child.once('exit', (code, signal) => done({ code, signal })));

  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM');
      const late = setTimeout(() => child.kill('SIGKILL'), 5_000);
      await exited;
      clearTimeout(late);
    }
    await rm(home, { recursive: true, force: true });
  };

  try {
    const ready = await new Promise((done, fail) => {
      const timer = setTimeout(
        () => fail(new Error(`no ready line within ${timeoutMs} ms; stdout: ${stdout}\nstderr: ${stderr}`)),
        timeoutMs,
      );
      child.stdout.setEncoding('utf8');
      child.stdout.on('data', (chunk) => {
        stdout += chunk;
        for (const line of stdout.split('\n')) {
          const m = READY.exec(line.trim());
          if (m) {
            clearTimeout(timer);
            done(m);
          }
        }
      });
      child.once('error', (error) => {
        clearTimeout(timer);
        fail(error);
      });
      exited.then(({ code, signal }) => {
        clearTimeout(timer);
        fail(new Error(`delva ended before it was ready (code ${code}, signal ${signal}); stderr: ${stderr}`));
      });
    });
    const [, url, port, token] = ready;
    return {
      url,
      port: Number(port),
      token,
      origin: `http://127.0.0.1:${port}`,
      home,
      stderr: () => stderr,
      stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}

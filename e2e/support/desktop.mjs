// The desktop window under test: `delva --test-automation` in a virtual X server, driven
// through WebKitGTK's WebDriver (Debian's webkit2gtk-driver) with selenium-webdriver. The
// window is the real GTK one, with its native menu bar and dialogs; the dialogs take the
// answers a test queues, and native menu items are clicked by id through the page's bridge.

import { spawn, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Builder } from 'selenium-webdriver';
import { delvaBinary } from './delva.mjs';
import { eventually as pollUntil } from './hooks.mjs';

const DRIVER = process.env.DELVA_WEBDRIVER ?? '/usr/bin/WebKitWebDriver';

/** Whether this machine can run the desktop tests: the driver, Xvfb and xdotool are installed. */
export function desktopAvailable() {
  const has = (name) => spawnSync('sh', ['-c', `command -v ${name}`], { stdio: 'ignore' }).status === 0;
  return existsSync(DRIVER) && has('Xvfb') && has('xdotool');
}

function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

// Xvfb picks a free display itself and writes its number on the given descriptor.
function startXvfb() {
  return new Promise((done, fail) => {
    const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1400x1000x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    });
    let text = '';
    const timer = setTimeout(() => fail(new Error('Xvfb gave no display within 10 s')), 10_000);
    child.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        done({ child, display: `:${text.trim()}` });
      }
    });
    child.once('exit', (code) => fail(new Error(`Xvfb ended early (code ${code})`)));
  });
}

function waitForPort(port, timeoutMs) {
  const until = Date.now() + timeoutMs;
  return new Promise((done, fail) => {
    const attempt = () => {
      fetch(`http://127.0.0.1:${port}/status`)
        .then(() => done())
        .catch(() => (Date.now() > until ? fail(new Error(`WebDriver did not answer on ${port}`)) : setTimeout(attempt, 100)));
    };
    attempt();
  });
}

// WebKit's web processes run in a bubblewrap sandbox; a root shell inside a container may not
// be allowed the namespaces it needs. Only then, and only for root, run without it.
function sandboxEnv() {
  if (process.getuid?.() !== 0) return {};
  const probe = spawnSync('bwrap', ['--ro-bind', '/', '/', 'true'], { stdio: 'ignore' });
  return probe.status === 0 ? {} : { WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: '1' };
}

async function stopChild(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((done) => child.once('exit', done));
  child.kill('SIGTERM');
  const late = setTimeout(() => child.kill('SIGKILL'), 5_000);
  await ended;
  clearTimeout(late);
}

/**
 * Starts the desktop window and resolves with
 * {driver, home, hostCall, command, answerDialogs, dialogRequests, menuClick, drop, stop}.
 * `prepareHome(home)` puts the user's files in the temporary HOME before the program starts.
 */
export async function startDesktop({ args = [], prepareHome = async () => {} } = {}) {
  const binary = delvaBinary();
  const home = await mkdtemp(join(tmpdir(), 'delva-desktop-home-'));
  let xvfb;
  let driverProcess;
  let driver;
  const stop = async () => {
    if (driver) {
      // Ending the session closes the window the session drives, which ends the program.
      await driver.quit().catch(() => {});
      driver = undefined;
    }
    await stopChild(driverProcess);
    await stopChild(xvfb?.child);
    await rm(home, { recursive: true, force: true });
  };
  try {
    await prepareHome(home);
    xvfb = await startXvfb();
    const port = await freePort();
    const env = {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_DATA_HOME: join(home, '.local/share'),
      DISPLAY: xvfb.display,
      NO_AT_BRIDGE: '1',
      GSETTINGS_BACKEND: 'memory',
      ...sandboxEnv(),
    };
    delete env.WAYLAND_DISPLAY;
    let driverLog = '';
    driverProcess = spawn(DRIVER, [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    driverProcess.stdout.on('data', (c) => (driverLog += c));
    driverProcess.stderr.on('data', (c) => (driverLog += c));
    await waitForPort(port, 10_000);
    const capabilities = {
      browserName: 'delva',
      'webkitgtk:browserOptions': { binary, args: ['--test-automation', ...args] },
    };
    driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build();
    await driver.manage().setTimeouts({ script: 60_000 });

    /** A call through the page's own bridge, as the front end makes it. */
    const hostCall = (name, callArgs = {}) =>
      driver.executeAsyncScript(
        `const [name, args, done] = arguments;
         window.__DELVA_HOST__.invoke(name, args).then(
           (value) => done({ ok: true, value }),
           (error) => done({ ok: false, error: String(error?.message ?? error) }));`,
        name,
        callArgs,
      ).then((reply) => {
        if (!reply.ok) throw new Error(`${name} failed: ${reply.error}`);
        return reply.value;
      });

    return {
      driver,
      home,
      driverLog: () => driverLog,
      hostCall,
      /** An application command, for checking results; the tests act through the page. */
      command: (name, callArgs = {}) => hostCall(name, callArgs),
      answerDialogs: (answers) => hostCall('host:test_dialogs', { answers }),
      dialogRequests: () => hostCall('host:test_dialog_requests'),
      menu: () => hostCall('host:test_menu'),
      menuClick: (id) => hostCall('host:test_menu_click', { id }),
      /** Files dropped on the main web view at (x, y) in device pixels, through GTK's drag path. */
      drop: (x, y, paths) => hostCall('host:test_drop', { x, y, paths }),
      /**
       * Keys pressed on the X server's keyboard (xdotool's names, such as "ctrl+s"): they reach
       * the window as a user's keys do, through GTK and the window's shortcuts, which the
       * driver's own key actions (sent straight into the page) never pass.
       */
      pressKeys: (keys) => xdotool(xvfb.display, ['search', '--sync', '--onlyvisible', '--name', 'Kavon Delva', 'windowfocus', '--sync', 'key', '--clearmodifiers', keys]),
      stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}

function xdotool(display, args) {
  const run = spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8', timeout: 10_000 });
  if (run.status !== 0) throw new Error(`xdotool ${args.join(' ')} failed: ${run.stderr || run.error}`);
}

/**
 * `eventually` of the web tests, with the driver's failures while the page changes (an element
 * gone between finding and reading it) taken as "not yet".
 */
export function eventually(probe, what, timeoutMs = 15_000) {
  return pollUntil(() => Promise.resolve().then(probe).catch(() => false), what, timeoutMs);
}

// The application menu and the window shell through the web backend, read from the main
// window's event stream: a menu item reaches the page as "menu-action", the Settings window
// opens at an address whose page carries its intent, the notices window holds its stream and
// goes on a close request, and a recent project's file name shows as written.

import assert from 'node:assert/strict';
import { request } from 'node:http';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchChromium } from '../support/browser.mjs';
import { delvaBinary, startDelva } from '../support/delva.mjs';

delvaBinary();

function send(port, token, method, path, body = undefined) {
  return new Promise((done, fail) => {
    const headers = { Authorization: 'Bearer ' + token };
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    const req = request({ host: '127.0.0.1', port, method, path, headers }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => (text += chunk));
      res.on('end', () => done({ status: res.statusCode, body: text }));
    });
    req.on('error', fail);
    req.setTimeout(10_000, () => req.destroy(new Error(`${method} ${path} timed out`)));
    if (body !== undefined) req.write(body);
    req.end();
  });
}

/** The window's event stream: next(name) resolves with the payload of the next such event. */
function openStream(port, token) {
  const events = [];
  const waiting = [];
  let buffer = '';
  const req = request({ host: '127.0.0.1', port, path: '/events?token=' + token });
  const settle = () => {
    for (let i = 0; i < waiting.length; ) {
      const at = events.findIndex((e) => e.name === waiting[i].name);
      if (at < 0) {
        i++;
        continue;
      }
      const [event] = events.splice(at, 1);
      waiting.splice(i, 1)[0].done(event.data);
    }
  };
  const opened = new Promise((done, fail) => {
    req.on('response', (res) => {
      res.setEncoding('utf8');
      res.on('data', (chunk) => {
        buffer += chunk;
        let end;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          const frame = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          const name = /^event: (.*)$/m.exec(frame)?.[1];
          const data = /^data: (.*)$/m.exec(frame)?.[1];
          if (name) events.push({ name, data: JSON.parse(data ?? 'null') });
        }
        settle();
      });
      done();
    });
    req.on('error', fail);
  });
  req.end();
  return {
    opened,
    next(name, timeoutMs = 10_000) {
      return new Promise((done, fail) => {
        const timer = setTimeout(() => fail(new Error(`no event ${name} within ${timeoutMs} ms`)), timeoutMs);
        waiting.push({ name, done: (data) => (clearTimeout(timer), done(data)) });
        settle();
      });
    },
    close: () => req.destroy(),
  };
}

describe('menu and window shell over the web backend', { timeout: 90_000 }, () => {
  let delva;
  let stream;
  let browser;

  before(async () => {
    delva = await startDelva();
    stream = openStream(delva.port, delva.token);
    await stream.opened;
    browser = await launchChromium();
  });
  after(async () => {
    stream?.close();
    await browser?.close();
    await delva?.stop();
  });

  const call = (name, args = {}) =>
    send(delva.port, delva.token, 'POST', '/ipc/' + encodeURIComponent(name), JSON.stringify(args));
  const menu = async () => JSON.parse((await send(delva.port, delva.token, 'GET', '/test/menu')).body);
  const find = (items, id) => {
    for (const item of items) {
      if (item.id === id) return item;
      const inner = find(item.children ?? [], id);
      if (inner) return inner;
    }
    return null;
  };

  it('a menu item reaches the main page as "menu-action"', async () => {
    const clicked = await send(delva.port, delva.token, 'POST', '/test/menu/go_load', '{}');
    assert.equal(clicked.status, 200, clicked.body);
    assert.equal(await stream.next('menu-action'), 'go_load');
  });

  it('the whole menu follows the language the front end reports', async () => {
    assert.equal((await call('rebuild_menu', { locale: 'en' })).status, 200);
    const english = await menu();
    assert.deepEqual(
      english.menus.map((m) => m.text),
      ['File', 'Edit', 'View', 'Workflow', 'Help'],
    );
    assert.equal((await call('set_edit_menu', { undo: 'Undo “Clear”', redo: null })).status, 200);
    const undo = find((await menu()).menus, 'undo');
    assert.equal(undo.text, 'Undo “Clear”');
    assert.equal(undo.enabled, true);
    assert.equal((await call('rebuild_menu', { locale: 'pt' })).status, 200);
    assert.equal((await menu()).menus[3].text, 'Fluxo');
  });

  it('open_settings opens a window whose page carries the intent', async () => {
    const opened = await call('plugin:kavon-shell|open_settings', { pane: 'updates', check: true });
    assert.equal(opened.status, 200, opened.body);
    const request = await stream.next('open-window');
    assert.equal(request.label, 'settings');
    assert.equal(request.visible, false);
    assert.equal(request.menuBar, false);
    const page = await browser.newPage();
    await page.goto(delva.origin + request.url);
    const intent = await page.evaluate(() => window.__KAVON_SETTINGS_INTENT__);
    assert.deepEqual(intent, { pane: 'updates', check: true });
    await page.close();
  });

  it('the notices window lists this build’s libraries, holds its stream and goes on a close request', async () => {
    assert.equal((await call('plugin:kavon-shell|open_third_party_notices')).status, 200);
    const request = await stream.next('open-window');
    assert.equal(request.label, 'notices');
    assert.match(request.url, /^\/third-party-notices\.html\?token=[0-9a-f]{64}$/);
    const page = await browser.newPage();
    await page.goto(delva.origin + request.url);
    const names = await page.$$eval('tr[data-ecosystem="Debian"]', (rows) => rows.map((r) => r.dataset.name));
    for (const name of ['fmt', 'spdlog', 'libzip', 're2', 'utf8proc', 'libsodium', 'curl', 'cpp-httplib']) {
      assert.ok(names.includes(name), `${name} is listed`);
    }
    assert.equal(await page.title(), 'Licenças de terceiros');

    const open = async () => JSON.parse((await send(delva.port, delva.token, 'GET', '/test/windows')).body);
    const notices = async () => (await open()).find((w) => w.label === 'notices');
    const listed = async () => (await notices()) !== undefined;
    for (let i = 0; i < 50 && !(await notices())?.connected; i++) await new Promise((r) => setTimeout(r, 100));
    assert.equal((await notices())?.connected, true, 'the notices page holds its window’s stream');

    assert.equal((await send(delva.port, delva.token, 'POST', '/test/close/notices', '{}')).status, 200);
    for (let i = 0; i < 50 && (await listed()); i++) await new Promise((r) => setTimeout(r, 100));
    assert.ok(!(await listed()), 'the notices window went');
    await page.close();
  });

  it('a recent project named "R&D_1.delva" shows as written', async () => {
    const path = join(delva.home, 'R&D_1.delva');
    assert.equal((await call('save_project_as', { path })).status, 200);
    assert.equal((await call('rebuild_menu', { locale: null })).status, 200);
    const recent = find((await menu()).menus, 'recent:' + path);
    assert.ok(recent, 'the recent item exists');
    assert.equal(recent.text, 'R&D_1.delva');
    assert.equal(recent.mnemonic, false);
  });
});

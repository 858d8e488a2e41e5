// The web backend's protocol seen from outside, as any black-box client sees it: the ready
// line, the launch files through take_open_files, the refusals (403 without the token, with a
// wrong one, with a foreign Host or Origin; 404 for an unknown command) and the page served
// at the root and at the routes of the secondary windows.

import assert from 'node:assert/strict';
import { request } from 'node:http';
import { after, before, describe, it } from 'node:test';
import { delvaBinary, startDelva } from '../support/delva.mjs';

delvaBinary();

/** One HTTP request with exactly the headers given (node:http lets a test set Host itself). */
function send(port, method, path, headers = {}, body = undefined) {
  return new Promise((done, fail) => {
    const req = request({ host: '127.0.0.1', port, method, path, headers }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => (text += chunk));
      res.on('end', () => done({ status: res.statusCode, headers: res.headers, body: text }));
    });
    req.on('error', fail);
    req.setTimeout(10_000, () => req.destroy(new Error(`${method} ${path} timed out`)));
    if (body !== undefined) req.write(body);
    req.end();
  });
}

describe('web backend protocol', { timeout: 60_000 }, () => {
  let delva;

  before(async () => {
    delva = await startDelva(['-x', 'a.delva', '--flag', 'b.xml']);
  });
  after(async () => {
    await delva?.stop();
  });

  const ipc = (name, headers = {}, body = '{}') =>
    send(delva.port, 'POST', '/ipc/' + encodeURIComponent(name), { 'Content-Type': 'application/json', ...headers }, body);
  const bearer = (token) => ({ Authorization: 'Bearer ' + token });

  it('prints the ready line with a fresh 32-byte token', () => {
    assert.match(delva.url, /^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}$/);
  });

  it('refuses calls without the token, with a wrong one, a foreign Host or a foreign Origin', async () => {
    const wrong = delva.token.replace(/^./, (c) => (c === '0' ? '1' : '0'));
    const port = delva.port;
    const cases = [
      ['no token', {}],
      ['wrong token', bearer(wrong)],
      ['token in the query only', {}, `/ipc/take_open_files?token=${delva.token}`],
      ['foreign Host', { ...bearer(delva.token), Host: `evil.example:${port}` }],
      ['Host with another port', { ...bearer(delva.token), Host: `127.0.0.1:${port + 1}` }],
      ['foreign Origin', { ...bearer(delva.token), Origin: 'http://evil.example' }],
      ['Origin of another port', { ...bearer(delva.token), Origin: `http://127.0.0.1:${port + 1}` }],
    ];
    for (const [what, headers, path] of cases) {
      const r = await send(port, 'POST', path ?? '/ipc/take_open_files', { 'Content-Type': 'application/json', ...headers }, '{}');
      assert.equal(r.status, 403, what);
    }
    const events = await send(port, 'GET', '/events?token=' + wrong);
    assert.equal(events.status, 403, 'event stream with a wrong token');
  });

  it('answers the launch files once, then []', async () => {
    // The refusals above must not have taken them.
    const first = await ipc('take_open_files', {
      ...bearer(delva.token),
      Host: `localhost:${delva.port}`,
      Origin: `http://localhost:${delva.port}`,
    });
    assert.equal(first.status, 200);
    assert.equal(first.body, '["a.delva","b.xml"]');
    const second = await ipc('take_open_files', bearer(delva.token));
    assert.equal(second.body, '[]');
  });

  it('answers an unknown command with 404 and the host text', async () => {
    const r = await ipc('load_attribute', bearer(delva.token));
    assert.equal(r.status, 404);
    assert.equal(r.body, '"Command load_attribute not found"');
    const plugin = await ipc('plugin:nobody|x', bearer(delva.token));
    assert.equal(plugin.status, 404);
    assert.equal(plugin.body, '"Command plugin:nobody|x not found"');
  });

  it('refuses web requests of the page when the build names no service', async () => {
    const r = await ipc('plugin:http|fetch', bearer(delva.token), JSON.stringify({ url: 'https://example.com/' }));
    assert.equal(r.status, 400);
    assert.equal(r.body, '"url not allowed on the configured scope: https://example.com/"');
  });

  it('serves index.html at the root and at the secondary windows routes without a token, the configuration only with one', async () => {
    const root = await send(delva.port, 'GET', '/');
    assert.equal(root.status, 200);
    assert.match(root.headers['content-type'], /^text\/html/);
    for (const path of ['/settings', '/about', '/index.html']) {
      const r = await send(delva.port, 'GET', path);
      assert.equal(r.status, 200, path);
      assert.equal(r.body, root.body, path);
    }
    // The configuration holds the build's keys: no other local process may read it.
    assert.equal((await send(delva.port, 'GET', '/config.json')).status, 403);
    const config = await send(delva.port, 'GET', '/config.json', { Authorization: `Bearer ${delva.token}` });
    assert.equal(config.status, 200);
    assert.match(config.headers['content-type'], /^application\/json/);
    assert.equal(typeof JSON.parse(config.body).api, 'object');
    const icon = await send(delva.port, 'GET', '/app-icon.png');
    assert.equal(icon.status, 200);
    assert.equal(icon.headers['content-type'], 'image/png');
  });
});

// The test hooks of one running delva: scripted dialog answers, menu clicks, close requests.

async function send(delva, method, path, body) {
  const headers = { Authorization: `Bearer ${delva.token}` };
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const response = await fetch(`${delva.origin}${path}`, {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  if (response.status !== 200) throw new Error(`${method} ${path} answered ${response.status}: ${text}`);
  return text === '' ? null : JSON.parse(text);
}

export function hooksOf(delva) {
  return {
    /** Queues answers for the next native dialogs: a path, a button label, or null to cancel. */
    answerDialogs: (answers) => send(delva, 'POST', '/test/dialogs', answers),
    /** Every dialog asked for so far, in order. */
    dialogs: () => send(delva, 'GET', '/test/dialogs'),
    menu: () => send(delva, 'GET', '/test/menu'),
    clickMenu: (id) => send(delva, 'POST', `/test/menu/${encodeURIComponent(id)}`),
    requestClose: (label) => send(delva, 'POST', `/test/close/${encodeURIComponent(label)}`),
    windows: () => send(delva, 'GET', '/test/windows'),
    opened: () => send(delva, 'GET', '/test/opened'),
    /** A file dragged over ({phase: "over"}), off or dropped on the main window: {x, y, paths, phase}. */
    drop: (body) => send(delva, 'POST', '/test/drop', body),
  };
}

/** Resolves once `check` answers something truthy, polling; fails with `what` after the time-out. */
export async function eventually(check, what, timeoutMs = 10_000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((done) => setTimeout(done, 50));
  }
}

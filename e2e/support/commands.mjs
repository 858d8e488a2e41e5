// The native side's commands of one running delva, called over its web protocol as a page would.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

/** `call` expects 200 and answers the result, `refusal` expects 400 and answers the text, `send` answers both. */
export function commandsOf(delva) {
  async function send(name, args = {}) {
    const response = await fetch(`${delva.origin}/ipc/${encodeURIComponent(name)}`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${delva.token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify(args),
    });
    return { status: response.status, body: JSON.parse(await response.text()) };
  }
  const shown = (name, args, r) => `${name} ${JSON.stringify(args)} answered ${r.status} ${JSON.stringify(r.body)}`;
  return {
    send,
    async call(name, args = {}) {
      const r = await send(name, args);
      assert.equal(r.status, 200, shown(name, args, r));
      return r.body;
    },
    async refusal(name, args = {}) {
      const r = await send(name, args);
      assert.equal(r.status, 400, shown(name, args, r));
      return r.body;
    },
  };
}

// The commands the front end lists as not built on the native side yet (its own list, read from
// its source so that there is one).
const UNBUILT_SOURCE = fileURLToPath(new URL('../../ui/src/lib/api/unbuilt_commands.ts', import.meta.url));
export const UNBUILT_COMMANDS = [...readFileSync(UNBUILT_SOURCE, 'utf8').matchAll(/^\s*'([a-z_]+)',$/gm)].map(
  ([, name]) => name,
);

/** The getters the main window's reload asks for. */
export const RELOAD_GETTERS = [
  'get_original_attributes',
  'get_new_attributes',
  'get_properties',
  'get_properties_count',
  'get_properties_file_path',
  'get_type_mappings',
  'get_value_mappings',
  'get_property_types',
];

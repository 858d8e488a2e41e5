import { describe, expect, it } from 'vitest';
import { runMenuAction, type MenuActionContext } from './menu_actions';
import { shortcutAction, type KeyLike } from './keys';

function recorder(blocked = false) {
  const calls: unknown[][] = [];
  const record =
    (name: string) =>
    (...args: unknown[]) => {
      calls.push([name, ...args]);
    };
  const context: MenuActionContext = {
    setTab: record('setTab'),
    pageCommand: record('pageCommand'),
    openProject: record('openProject'),
    chooseAndOpenProject: record('chooseAndOpenProject'),
    newProject: record('newProject'),
    saveProject: record('saveProject'),
    clearRecent: record('clearRecent'),
    quit: record('quit'),
    undo: record('undo'),
    redo: record('redo'),
    toggleSidebar: record('toggleSidebar'),
    toggleHelp: record('toggleHelp'),
    openLink: record('openLink'),
    editingBlocked: () => blocked,
  };
  return { calls, context };
}

describe('the menu actions', () => {
  const cases: [string, unknown[][]][] = [
    ['go_welcome', [['setTab', 'welcome']]],
    ['go_load', [['setTab', 'load']]],
    ['go_review', [['setTab', 'attribute-review']]],
    ['go_mapping', [['setTab', 'value-mapping']]],
    ['go_favorites', [['setTab', 'import-favorites']]],
    ['go_search', [['setTab', 'search']]],
    ['go_export', [['setTab', 'export']]],
    [
      'find',
      [
        ['setTab', 'search'],
        ['pageCommand', 'find'],
      ],
    ],
    [
      'replace',
      [
        ['setTab', 'search'],
        ['pageCommand', 'replace'],
      ],
    ],
    [
      'export',
      [
        ['setTab', 'export'],
        ['pageCommand', 'export'],
      ],
    ],
    [
      'process_mappings',
      [
        ['setTab', 'export'],
        ['pageCommand', 'process_mappings'],
      ],
    ],
    [
      'export_xml',
      [
        ['setTab', 'export'],
        ['pageCommand', 'export_xml'],
      ],
    ],
    [
      'regenerate_mappings',
      [
        ['setTab', 'value-mapping'],
        ['pageCommand', 'regenerate_mappings'],
      ],
    ],
    ['recent:/home/u/a b.delva', [['openProject', '/home/u/a b.delva']]],
    ['recent:C:\\p\\x:y.delva', [['openProject', 'C:\\p\\x:y.delva']]],
    ['new_project', [['newProject']]],
    ['open_project', [['chooseAndOpenProject']]],
    ['save_project', [['saveProject', false]]],
    ['save_project_as', [['saveProject', true]]],
    ['clear_recent', [['clearRecent']]],
    ['quit', [['quit']]],
    ['undo', [['undo']]],
    ['redo', [['redo']]],
    ['toggle_sidebar', [['toggleSidebar']]],
    ['toggle_help', [['toggleHelp']]],
    ['website', [['openLink', 'website']]],
    ['manual', [['openLink', 'manual']]],
    ['release_notes', [['openLink', 'release_notes']]],
    ['feedback', [['openLink', 'feedback']]],
  ];

  it.each(cases)('%s', (id, expected) => {
    const { calls, context } = recorder();
    expect(runMenuAction(id, context)).toBe(true);
    expect(calls).toEqual(expected);
  });

  it.each([['settings'], ['about'], ['recent:'], ['toString'], ['constructor'], [''], [42], [null]])(
    'ignores %s',
    (id) => {
      const { calls, context } = recorder();
      expect(runMenuAction(id, context)).toBe(false);
      expect(calls).toEqual([]);
    },
  );

  // While an update downloads: moving between the steps, the panels, the links and quitting
  // (which asks about unsaved changes) go on; everything that would change the project waits.
  const stillRun = ['go_welcome', 'go_export', 'toggle_sidebar', 'toggle_help', 'manual', 'feedback', 'quit'];
  const refused = [
    'undo',
    'redo',
    'find',
    'replace',
    'export_xml',
    'regenerate_mappings',
    'new_project',
    'open_project',
    'save_project',
    'save_project_as',
    'clear_recent',
    'recent:/home/u/a.delva',
  ];
  it('keeps only what leaves the project alone while editing is blocked', () => {
    const ran = (id: string) => {
      const { calls, context } = recorder(true);
      expect(runMenuAction(id, context)).toBe(true);
      return calls.length > 0;
    };
    expect(stillRun.filter((id) => !ran(id))).toEqual([]);
    expect(refused.filter(ran)).toEqual([]);
  });
});

describe('the page shortcuts outside the desktop host', () => {
  const key = (over: Partial<KeyLike>): KeyLike => ({
    key: '',
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    altKey: false,
    ...over,
  });

  const cases: [string, KeyLike, boolean, string | null][] = [
    ['Ctrl+Z', key({ key: 'z', ctrlKey: true }), false, 'undo'],
    ['Ctrl+Shift+Z', key({ key: 'Z', ctrlKey: true, shiftKey: true }), false, 'redo'],
    ['Ctrl+Y', key({ key: 'y', ctrlKey: true }), false, 'redo'],
    ['⌘Z', key({ key: 'z', metaKey: true }), true, 'undo'],
    ['Ctrl+Z on a Mac', key({ key: 'z', ctrlKey: true }), true, null],
    ['Ctrl+0', key({ key: '0', code: 'Digit0', ctrlKey: true }), false, 'go_welcome'],
    ['Ctrl+6', key({ key: '6', code: 'Digit6', ctrlKey: true }), false, 'go_export'],
    ['Ctrl+7', key({ key: '7', code: 'Digit7', ctrlKey: true }), false, null],
    ['Ctrl+S', key({ key: 's', ctrlKey: true }), false, 'save_project'],
    ['Ctrl+Shift+S', key({ key: 'S', ctrlKey: true, shiftKey: true }), false, 'save_project_as'],
    ['Ctrl+O', key({ key: 'o', ctrlKey: true }), false, 'open_project'],
    ['Ctrl+F', key({ key: 'f', ctrlKey: true }), false, 'find'],
    ['Ctrl+H', key({ key: 'h', ctrlKey: true }), false, 'replace'],
    ['F1', key({ key: 'F1' }), false, 'manual'],
    ['Ctrl+,', key({ key: ',', ctrlKey: true }), false, 'settings'],
    ['Ctrl+N stays the browser’s', key({ key: 'n', ctrlKey: true }), false, null],
    ['Ctrl+T stays the browser’s', key({ key: 't', ctrlKey: true }), false, null],
    ['Ctrl+W stays the browser’s', key({ key: 'w', ctrlKey: true }), false, null],
    ['a plain letter', key({ key: 'z' }), false, null],
    ['Ctrl+Alt+Z', key({ key: 'z', ctrlKey: true, altKey: true }), false, null],
  ];

  it.each(cases)('%s', (_, event, mac, expected) => {
    expect(shortcutAction(event, mac)).toBe(expected);
  });
});

import { get } from 'svelte/store';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport, type Transport } from '../api/host';
import { hasUnsavedChanges, projectFilePath } from '../stores/data';
import { isProjectFile, openLaunchFiles, promptUnsaved, saveProjectFlow } from './flows';

type Handler = (args: Record<string, unknown>) => unknown;

/** A host whose commands answer through `handlers` (a throw is a refusal); records every call. */
function fakeHost(handlers: Record<string, Handler>) {
  const calls: Call[] = [];
  const transport: Transport = {
    kind: 'web',
    inHost: true,
    async invoke(name, args) {
      const given = (args ?? {}) as Record<string, unknown>;
      calls.push({ name, args: given });
      const handler = handlers[name];
      if (!handler) return null;
      return handler(given);
    },
    listen: () => () => {},
  };
  setTransport(transport);
  return calls;
}

type Call = { name: string; args: Record<string, unknown> };

const named = (calls: Call[], name: string) => calls.filter((call) => call.name === name);

afterEach(() => {
  setTransport(null);
  hasUnsavedChanges.set(false);
  projectFilePath.set(null);
});

describe('the unsaved prompt', () => {
  it('lets a clean project go without a question', async () => {
    const calls = fakeHost({ has_unsaved_changes: () => false });
    expect(await promptUnsaved()).toBe(true);
    expect(named(calls, 'host:dialog_message')).toEqual([]);
  });

  it('falls back on the dirty flag when the native side cannot say, never on clean', async () => {
    const calls = fakeHost({
      has_unsaved_changes: () => {
        throw 'broken';
      },
      'host:dialog_message': () => 'Cancelar',
    });
    hasUnsavedChanges.set(true);
    expect(await promptUnsaved()).toBe(false);
    expect(named(calls, 'host:dialog_message')).toHaveLength(1);
  });

  const answers: [string, unknown, boolean][] = [
    ['"No"', 'No', true],
    ['the don’t-save text', 'Não guardar', true],
    ['Cancel', 'Cancelar', false],
    ['a dismissed dialog', null, false],
  ];
  it.each(answers)('answers %s', async (_, answer, goOn) => {
    const calls = fakeHost({ has_unsaved_changes: () => true, 'host:dialog_message': () => answer });
    expect(await promptUnsaved()).toBe(goOn);
    const [dialog] = named(calls, 'host:dialog_message');
    expect(dialog.args).toMatchObject({
      title: 'Guardar as alterações ao projecto «Sem título»?',
      kind: 'warning',
      buttons: ['Guardar', 'Não guardar', 'Cancelar'],
    });
  });

  it('saves on "Guardar" and goes on only when the save went through', async () => {
    for (const [chosen, goOn] of [
      ['/p/a.delva', true],
      [null, false],
    ] as const) {
      projectFilePath.set(null);
      const calls = fakeHost({
        has_unsaved_changes: () => true,
        'host:dialog_message': () => 'Guardar',
        'host:dialog_save': () => chosen,
        get_recent_projects: () => [],
      });
      expect(await promptUnsaved()).toBe(goOn);
      expect(named(calls, 'save_project_as')).toHaveLength(goOn ? 1 : 0);
    }
  });
});

describe('the save flow', () => {
  it('saves to the project path without asking, and keeps the path when saving fails', async () => {
    let calls = fakeHost({ save_project: () => '/p/kept.delva', get_recent_projects: () => [] });
    projectFilePath.set('/p/kept.delva');
    expect(await saveProjectFlow(false)).toBe(true);
    expect(named(calls, 'host:dialog_save')).toEqual([]);

    calls = fakeHost({
      save_project: () => {
        throw 'disco cheio';
      },
    });
    expect(await saveProjectFlow(false)).toBe(false);
    expect(get(projectFilePath)).toBe('/p/kept.delva');
    expect(named(calls, 'host:dialog_message')[0].args).toMatchObject({
      title: 'Não foi possível guardar o projecto',
      message: 'disco cheio',
      kind: 'error',
    });
  });

  it('runs one flow at a time', async () => {
    let release!: () => void;
    const held = new Promise<void>((done) => (release = done));
    const order: string[] = [];
    fakeHost({
      'host:dialog_save': async (args) => {
        order.push(`ask ${String(args.defaultPath)}`);
        if (order.length === 1) await held;
        return '/p/x.delva';
      },
      save_project_as: () => {
        order.push('save');
        return null;
      },
      save_project: () => {
        order.push('save to path');
        return '/p/x.delva';
      },
      get_recent_projects: () => [],
    });
    const firstSave = saveProjectFlow(true);
    const secondSave = saveProjectFlow(false);
    await new Promise((done) => setTimeout(done, 10));
    expect(order).toEqual(['ask Sem título.delva']);
    release();
    expect(await Promise.all([firstSave, secondSave])).toEqual([true, true]);
    expect(order).toEqual(['ask Sem título.delva', 'save', 'save to path']);
  });
});

describe('the launch files', () => {
  it.each([
    ['a.delva', true],
    ['A.DELVA', true],
    ['x.Delva', true],
    ['a.delva.xml', false],
    ['delva', false],
  ])('%s is a project file: %s', (path, expected) => {
    expect(isProjectFile(path)).toBe(expected);
  });

  it('opens only the last project file of a batch, and asks until none is left', async () => {
    const batches = [['/p/one.delva', '/p/b.xml', '/p/TWO.DELVA', '/p/c.json'], ['/p/late.delva'], []];
    const calls = fakeHost({
      take_open_files: () => batches.shift() ?? [],
      has_unsaved_changes: () => false,
      get_recent_projects: () => [],
      get_history_state: () => ({ undo: null, redo: null }),
    });
    await openLaunchFiles();
    expect(named(calls, 'open_project').map((call) => call.args.path)).toEqual([
      '/p/TWO.DELVA',
      '/p/late.delva',
    ]);
    expect(named(calls, 'take_open_files')).toHaveLength(3);
  });
});

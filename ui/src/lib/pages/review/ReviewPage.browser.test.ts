import { cleanup, render } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { page, userEvent } from 'vitest/browser';
import { setTransport } from '$lib/api/host';
import type { AttributeFile, AttributeRevision } from '$lib/api/records';
import { setLocale } from '$lib/i18n';
import { newAttributes, notifications, pageUndoProvider, resetPenHistory, resetStores } from '$lib/stores';
import { attributeRow, installFakeNative, type FakeNative } from '$lib/testing/fake_native';
import ReviewPage from './ReviewPage.svelte';

const file: AttributeFile = {
  pen_tables: [{ index: 1, name: 'Escritório', guid: 'P-1', pens: [] }],
  attributes: [
    { kind: 'Fills', index: 2, name: 'Betão', guid: 'G-2' },
    { kind: 'Fills', index: 3, name: 'Tijolo', guid: 'G-3' },
  ],
  header: { mv: '1', sv: '2', platform_sign: '' },
  groups: [],
};

// Thirty fills, 2 to 31: more than the table shows at once.
const manyFills: AttributeFile = {
  ...file,
  attributes: Array.from({ length: 30 }, (_, i) => ({
    kind: 'Fills',
    index: i + 2,
    name: `Trama ${i + 2}`,
    guid: `G-${i + 2}`,
  })),
};

// A native side holding the file and storing every attribute revision it is sent.
function native(shown: AttributeFile = file): FakeNative {
  const fake = installFakeNative();
  let stored: AttributeRevision = { edits: [], fields: [], created: [] };
  fake.data.newAttributes = shown.attributes.map((a) => attributeRow('Fills', String(a.index), a.name));
  fake.handle('get_attribute_file', () => shown);
  fake.handle('get_pen_revision', () => ({ slots: [], edits: [] }));
  fake.handle('get_attribute_revision', () => stored);
  fake.handle('get_pen_tables', () => [{ index: 1, name: 'Escritório', penCount: 0, selected: true }]);
  fake.handle('get_revision_propagation', () => true);
  fake.handle('get_attribute_fields', () => []);
  fake.handle('set_attribute_revision', (args) => {
    stored = args.revision as AttributeRevision;
    return { moved: 0, valueMappingsUpdated: 0, granularUpdated: 0 };
  });
  return fake;
}

const rows = () => page.getByTestId('attribute-row');
const toasts = () => get(notifications).map((toast) => toast.message);
async function rename(at: number, name: string) {
  const field = rows().nth(at).getByRole('textbox');
  await userEvent.fill(field, name);
  await userEvent.keyboard('{Enter}');
}

beforeEach(async () => {
  setLocale('pt');
  await page.viewport(1200, 800);
});

afterEach(() => {
  // The page first: emptied stores would make a page still shown read its data again.
  cleanup();
  setTransport(null);
  notifications.clear();
  resetStores();
  resetPenHistory();
});

describe('the review page', () => {
  test('builds a change made while a commit runs on the revision that commit stores', async () => {
    const fake = native();
    render(ReviewPage);
    await userEvent.click(page.getByRole('button', { name: /^Tramas/ }));
    const release = fake.hold('set_attribute_revision');
    await rename(0, 'Betão armado');
    await rename(1, 'Tijolo maciço');
    release();
    await expect.poll(() => fake.argsOf('set_attribute_revision').length).toBe(2);
    const sent = fake
      .argsOf('set_attribute_revision')
      .map((a) => (a.revision as AttributeRevision).edits.map((e) => e.name));
    expect(sent).toEqual([['Betão armado'], ['Betão armado', 'Tijolo maciço']]);
    expect(get(pageUndoProvider)?.undoLabel()).toBe('history.attributes');
  });

  test('reads everything again when the new list changes length elsewhere, not after its own commits', async () => {
    const fake = native();
    const view = render(ReviewPage);
    await userEvent.click(page.getByRole('button', { name: /^Tramas/ }));
    const reads = () => fake.calls.filter((name) => name === 'get_attribute_file').length;
    expect(reads()).toBe(1);

    // Its own commit makes a copy: the new list grows, and the page reads nothing again.
    fake.data.newAttributes = [...fake.data.newAttributes, attributeRow('Fills', '4', 'Betão (cópia)')];
    await userEvent.click(rows().nth(0));
    await userEvent.click(page.getByRole('button', { name: 'Duplicar' }));
    await expect.poll(toasts).toEqual(['Criado «Betão (cópia)» com o índice 4']);
    await expect.poll(() => get(newAttributes).length).toBe(3);
    expect(reads()).toBe(1);

    // Another step loads a file with more attributes.
    newAttributes.set([...get(newAttributes), attributeRow('Fills', '9', 'Outra')]);
    await expect.poll(reads).toBe(2);

    // The page's undo goes with it.
    view.unmount();
    expect(get(pageUndoProvider)).toBeNull();
  });

  test('shows a refusal of the page as a warning and the name it had', async () => {
    const fake = native();
    render(ReviewPage);
    await userEvent.click(page.getByRole('button', { name: /^Tramas/ }));
    await rename(1, '  betão ');
    await expect.poll(toasts).toEqual(['Já existe um atributo com este nome']);
    await expect.element(rows().nth(1).getByRole('textbox')).toHaveValue('Tijolo');
    expect(fake.argsOf('set_attribute_revision')).toEqual([]);
  });

  test('shows the propagation switch as it was when the native side refuses the change', async () => {
    const fake = native();
    fake.handle('set_revision_propagation', () => null);
    fake.failing.set('set_revision_propagation', 'sem acesso');
    render(ReviewPage);
    const toggle = page.getByRole('switch', { name: 'Levar as mudanças de índice aos passos seguintes' });
    await expect.element(toggle).toHaveAttribute('aria-checked', 'true');
    await userEvent.click(toggle);
    await expect.poll(toasts).toEqual(['Erro: sem acesso']);
    await expect.element(toggle).toHaveAttribute('aria-checked', 'true');
  });

  test('keeps the field editors of the attribute chosen while its fields are read again after an edit', async () => {
    const fake = native();
    // The description as the stored revision has it.
    fake.handle('get_attribute_fields', (args) => {
      const stored = fake.argsOf('set_attribute_revision').at(-1)?.revision as AttributeRevision | undefined;
      const edit = stored?.fields.find((f) => f.original === args.original && f.key === 'Description');
      return [
        {
          key: 'Description',
          label: 'review.fields.description',
          labelParam: null,
          hint: null,
          group: null,
          groupParam: null,
          fieldType: { type: 'text' },
          value: edit?.value ?? 'Original',
        },
      ];
    });
    render(ReviewPage);
    await userEvent.click(page.getByRole('button', { name: /^Tramas/ }));
    await userEvent.click(rows().nth(0));
    const description = page.getByRole('textbox', { name: 'Descrição' });
    await expect.element(description).toHaveValue('Original');
    const editor = description.element();

    const release = fake.hold('get_attribute_fields');
    await userEvent.fill(description, 'Nova');
    await userEvent.keyboard('{Enter}');
    await expect.poll(() => fake.argsOf('get_attribute_fields').length).toBe(2);
    expect(page.getByText('A carregar…').query()).toBeNull();
    expect(editor.isConnected).toBe(true);
    expect(document.activeElement).toBe(editor);

    release();
    await expect.element(description).toHaveValue('Nova');
    expect(description.element()).toBe(editor);
    expect(document.activeElement).toBe(editor);
  });

  test('tells of a failure to read the fields of the attribute chosen', async () => {
    const fake = native();
    fake.failing.set('get_attribute_fields', 'ficheiro fechado');
    render(ReviewPage);
    await userEvent.click(page.getByRole('button', { name: /^Tramas/ }));
    await userEvent.click(rows().nth(0));
    await expect.poll(toasts).toEqual(['Erro: ficheiro fechado']);
  });

  test('keeps the focus on the field of a row that a renumbering moves, after Enter and after Tab', async () => {
    const fake = native(manyFills);
    const warnings = vi.spyOn(console, 'warn');
    render(ReviewPage);
    await userEvent.click(page.getByRole('button', { name: /^Tramas/ }));
    const focusedRow = () => document.activeElement?.closest<HTMLElement>('[data-testid="attribute-row"]');
    const focusedField = () => document.activeElement?.getAttribute('aria-label');

    // Fill 3 becomes the last row, far below the rows in view: its index field keeps the focus.
    await userEvent.fill(rows().nth(1).getByRole('spinbutton'), '60');
    await userEvent.keyboard('{Enter}');
    await expect.poll(() => focusedRow()?.dataset.index).toBe('60');
    expect(focusedField()).toBe('Índice');
    const list = document.querySelector('[data-testid="long-list"]')!.getBoundingClientRect();
    const field = document.activeElement!.getBoundingClientRect();
    expect(field.top >= list.top && field.bottom <= list.bottom).toBe(true);

    // Tab goes on to the row's name, which keeps the focus when the row moves to the top.
    const upper = rows().nth(0).element() as HTMLElement;
    const moved = upper.dataset.index;
    expect(Number(moved)).toBeGreaterThan(10);
    await userEvent.fill(rows().nth(0).getByRole('spinbutton'), '1');
    await userEvent.keyboard('{Tab}');
    await expect.poll(() => focusedRow()?.dataset.index).toBe('1');
    expect(focusedField()).toBe('Nome');
    await userEvent.keyboard('{End} A');
    expect((document.activeElement as HTMLInputElement).value).toBe(`Trama ${moved} A`);

    const edits = (fake.argsOf('set_attribute_revision').at(-1)?.revision as AttributeRevision).edits;
    expect(edits.map((e) => `${e.original}>${e.index}`)).toEqual([`${moved}>1`, '3>60']);
    expect(warnings.mock.calls.filter((call) => String(call[0]).includes('svelte'))).toEqual([]);
    warnings.mockRestore();
  });
});

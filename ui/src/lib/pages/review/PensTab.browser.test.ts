import { render } from '@testing-library/svelte';
import { beforeEach, describe, expect, test } from 'vitest';
import { page, userEvent } from 'vitest/browser';
import type { AttributeFile, PenRevision } from '$lib/api/records';
import { setLocale } from '$lib/i18n';
import type { Build } from './commits';
import PensTab from './PensTab.svelte';
import { slotsFromRevision } from './pens';

const file: AttributeFile = {
  pen_tables: [
    {
      index: 1,
      name: 'Escritório',
      guid: 'P-1',
      pens: Array.from({ length: 255 }, (_, i) => ({
        index: i + 1,
        width: (i + 1) / 100,
        color: { r: i, g: 0, b: 0 },
        description: `Caneta ${i + 1}`,
      })),
    },
  ],
  attributes: [],
  header: { mv: '1', sv: '2', platform_sign: '' },
  groups: [],
};

// The tab with a native side that stores whatever the tab builds, or that refuses everything.
function setup(refuse = false) {
  let revision: PenRevision = { slots: [], edits: [] };
  const stored: PenRevision[] = [];
  const view = render(PensTab, {
    file,
    defaultTable: 1,
    revision,
    canUndo: false,
    canRedo: false,
    onchange: async (build: Build<PenRevision>) => {
      const next = build(revision);
      if (next === null || refuse) return false;
      revision = next;
      stored.push(next);
      await view.rerender({ revision });
      return true;
    },
    onundo: () => {},
    onredo: () => {},
  });
  return { stored, slots: () => slotsFromRevision(revision) };
}

const cell = (position: number) => document.querySelector<HTMLElement>(`[data-position="${position}"]`)!;
const chosen = () =>
  [...document.querySelectorAll<HTMLElement>('[data-position][aria-pressed="true"]')].map((c) =>
    Number(c.dataset.position),
  );

beforeEach(async () => {
  setLocale('pt');
  await page.viewport(1200, 800);
});

describe('the pen grid', () => {
  test('selects by click, Ctrl and Shift ranges, and by column and row headers', async () => {
    setup();
    await userEvent.click(cell(5));
    expect(chosen()).toEqual([5]);
    await userEvent.click(cell(5));
    expect(chosen()).toEqual([]);

    await userEvent.click(cell(5));
    await userEvent.keyboard('{Control>}');
    await userEvent.click(cell(7));
    await userEvent.click(cell(5));
    await userEvent.keyboard('{/Control}');
    expect(chosen()).toEqual([7]);

    // A range from the anchor, the pen last toggled (5), to 24, by grid position.
    await userEvent.keyboard('{Shift>}');
    await userEvent.click(cell(24));
    await userEvent.keyboard('{/Shift}');
    expect(chosen()).toEqual(Array.from({ length: 20 }, (_, i) => 5 + i));

    await userEvent.click(page.getByRole('button', { name: 'Seleccionar a coluna 16' }));
    expect(chosen()).toEqual([16, 36, 56, 76, 96, 116, 136, 156, 176, 196, 216, 236]);
    await userEvent.keyboard('{Shift>}');
    await userEvent.click(page.getByRole('button', { name: 'Seleccionar a linha que começa em 241' }));
    await userEvent.keyboard('{/Shift}');
    expect(chosen()).toHaveLength(12 + 15);
    await expect.element(page.getByTestId('pen-selection')).toHaveTextContent('27 canetas seleccionadas');
  });

  test('moves the focus with the arrows within 1 to 255 and selects the focused cell from the keyboard', async () => {
    setup();
    cell(1).focus();
    await userEvent.keyboard('{ArrowLeft}{ArrowUp}');
    expect(document.activeElement).toBe(cell(1));
    await userEvent.keyboard('{ArrowRight}{ArrowDown}');
    expect(document.activeElement).toBe(cell(22));
    expect(cell(22).tabIndex).toBe(0);
    expect(cell(1).tabIndex).toBe(-1);
    await userEvent.keyboard('{Enter}');
    expect(chosen()).toEqual([22]);
    cell(235).focus();
    await userEvent.keyboard('{ArrowDown}');
    expect(document.activeElement).toBe(cell(255));
    await userEvent.keyboard('{ArrowDown}{ArrowRight}');
    expect(document.activeElement).toBe(cell(255));
    expect(cell(22).getAttribute('aria-label')).toBe('Posição 22, caneta 22, 0.22 mm, Caneta 22');
  });

  test('drags only past 6 pixels: a shorter press is a click; a drag moves the block it grabs', async () => {
    const s = setup();
    const centre = (position: number) => {
      const box = cell(position).getBoundingClientRect();
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    };
    const pointer = (
      type: string,
      at: { x: number; y: number },
      target: EventTarget = document.elementFromPoint(at.x, at.y)!,
    ) =>
      target.dispatchEvent(
        new PointerEvent(type, { bubbles: true, button: 0, clientX: at.x, clientY: at.y }),
      );

    const a = centre(1);
    pointer('pointerdown', a);
    pointer('pointermove', { x: a.x + 4, y: a.y });
    pointer('pointerup', { x: a.x + 4, y: a.y });
    expect(s.stored).toEqual([]);

    await userEvent.click(cell(1));
    await userEvent.keyboard('{Control>}');
    await userEvent.click(cell(2));
    await userEvent.keyboard('{/Control}');
    pointer('pointerdown', a);
    pointer('pointermove', { x: a.x + 8, y: a.y });
    pointer('pointermove', centre(21));
    await expect.poll(() => document.querySelectorAll('.ring-emerald-500').length).toBe(2);
    pointer('pointerup', centre(21));
    await expect.poll(() => s.stored.length).toBe(1);
    expect(s.slots().slice(0, 3)).toEqual([0, 21, 22]);
    expect(s.slots().slice(21, 23)).toEqual([1, 2]);

    // A block that would leave the grid is outlined as refused, and its drop commits nothing.
    await userEvent.click(page.getByRole('button', { name: 'Seleccionar a coluna 20' }));
    const last = centre(20);
    pointer('pointerdown', last);
    pointer('pointermove', { x: last.x - 8, y: last.y });
    pointer('pointermove', centre(40));
    await expect.poll(() => document.querySelectorAll('.ring-red-500').length).toBeGreaterThan(0);
    pointer('pointerup', centre(40));
    await expect.element(page.getByTestId('pen-message')).toHaveTextContent('O bloco sairia da grelha');
    expect(s.stored).toHaveLength(1);
  });
});

describe('a refused pen change', () => {
  test('shows the stored colour, width and description again, and no applied list', async () => {
    const s = setup(true);
    await userEvent.click(cell(5));
    // The system's colour dialog answers through the input's change event.
    const color = page.getByLabelText('Cor').element() as HTMLInputElement;
    expect(color.value).toBe('#040000');
    color.value = '#ff8000';
    color.dispatchEvent(new Event('change', { bubbles: true }));
    await expect.poll(() => color.value).toBe('#040000');
    const width = page.getByRole('spinbutton', { name: 'Espessura (mm)' });
    await userEvent.fill(width, '0.7');
    await userEvent.keyboard('{Enter}');
    await expect.element(width).toHaveValue(0.05);
    const description = page.getByRole('textbox', { name: 'Descrição' });
    await userEvent.fill(description, 'Outra');
    await userEvent.keyboard('{Enter}');
    await expect.element(description).toHaveValue('Caneta 5');

    await userEvent.fill(page.getByLabelText('Lista de movimentos'), '7 → 23');
    await userEvent.click(page.getByRole('button', { name: 'Aplicar lista' }));
    await expect.element(page.getByTestId('pen-message')).toHaveTextContent('');
    expect(s.stored).toEqual([]);
  });

  test('tells of an applied list once it is stored', async () => {
    setup();
    await userEvent.fill(page.getByLabelText('Lista de movimentos'), '7 → 23');
    await userEvent.click(page.getByRole('button', { name: 'Aplicar lista' }));
    await expect.element(page.getByTestId('pen-message')).toHaveTextContent('1 movimentos aplicados');
  });
});

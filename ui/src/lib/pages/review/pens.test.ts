import { describe, expect, it } from 'vitest';
import {
  applyPenPairs,
  cellSlot,
  columnSlots,
  identitySlots,
  insertPens,
  isIdentitySlots,
  movePens,
  parsePenList,
  penMoves,
  restorePens,
  shownPens,
  rowSlots,
  slotPositions,
  slotsFromRevision,
  slotsToRevision,
  swapDestinations,
  upsertPenEdit,
  wholeColumns,
} from './pens';

const identity = identitySlots();

/** The slots with the pens at each position given. */
function arranged(changes: Record<number, number>): number[] {
  const out = identitySlots();
  for (const [position, pen] of Object.entries(changes)) out[Number(position)] = pen;
  return out;
}

function slotsOf(result: ReturnType<typeof movePens>): number[] {
  if (!result.ok) throw new Error(`refused: ${result.reason}`);
  return result.slots;
}

describe('the grid cells', () => {
  it('has 20 columns and 13 rows, the last one holding 241 to 255', () => {
    expect([cellSlot(0, 0), cellSlot(0, 19), cellSlot(1, 0), cellSlot(12, 0), cellSlot(12, 14)]).toEqual([
      1, 20, 21, 241, 255,
    ]);
    for (const [row, column] of [
      [12, 15],
      [-1, 0],
      [0, 20],
      [0, -1],
      [13, 0],
    ])
      expect(cellSlot(row, column)).toBeNull();
    expect(columnSlots(0)).toHaveLength(13);
    expect(columnSlots(15)).toHaveLength(12);
    expect(columnSlots(3)[12]).toBe(244);
    expect(rowSlots(12)).toEqual(Array.from({ length: 15 }, (_, i) => 241 + i));
  });

  it('reads a revision of any other length than 255 as the identity and writes the identity as nothing', () => {
    for (const slots of [[], [1, 2, 3], Array.from({ length: 256 }, (_, i) => i + 1)])
      expect(slotsFromRevision({ slots })).toEqual(identity);
    const stored = identity.slice(1).reverse();
    expect(slotsFromRevision({ slots: stored })).toEqual([0, ...stored]);
    expect(slotsToRevision(identity)).toEqual([]);
    expect(slotsToRevision([0, ...stored])).toEqual(stored);
    expect(isIdentitySlots(arranged({ 3: 7, 7: 3 }))).toBe(false);
    expect(slotPositions(arranged({ 3: 7, 7: 3 })).slice(0, 8)).toEqual([0, 1, 2, 7, 4, 5, 6, 3]);
  });
});

describe('moving pens', () => {
  it('swaps a block as a rigid whole and fills the places it leaves in destination order', () => {
    const moved = slotsOf(movePens(identity, [1, 2], 1, 21, 'swap'));
    expect(moved.slice(0, 3)).toEqual([0, 21, 22]);
    expect(moved.slice(21, 23)).toEqual([1, 2]);
    expect(penMoves(moved)).toEqual([
      { pen: 1, position: 21 },
      { pen: 2, position: 22 },
      { pen: 21, position: 1 },
      { pen: 22, position: 2 },
    ]);
    // Overlapping shift: the block moves one cell right, the pen it covers takes the free place.
    const shifted = slotsOf(movePens(identity, [1, 2], 1, 2, 'swap'));
    expect(shifted.slice(0, 4)).toEqual([0, 3, 1, 2]);
    // One pen: an exchange.
    expect(slotsOf(movePens(identity, [7], 7, 23, 'swap'))).toEqual(arranged({ 7: 23, 23: 7 }));
  });

  it.each([
    ['past the last column', [19, 20], 19, 20],
    ['above the first row', [1, 21], 21, 1],
    ['past position 255', [235, 236], 235, 255],
    ['into the short last row', [16, 36], 16, 236],
  ])('refuses a block that would leave the grid (%s)', (_, selected, anchor, target) => {
    expect(movePens(identity, selected, anchor, target, 'swap')).toEqual({ ok: false, reason: 'outOfGrid' });
  });

  it('refuses to move nothing in either mode', () => {
    expect(movePens(identity, [], null, 5, 'swap')).toEqual({ ok: false, reason: 'empty' });
    expect(movePens(identity, [], null, 5, 'insert')).toEqual({ ok: false, reason: 'empty' });
  });

  it('moves a whole column as a column, and refuses a move that the short last row cannot take', () => {
    const fourth = columnSlots(3);
    expect(wholeColumns(fourth)).toEqual([3]);
    expect(wholeColumns(fourth.slice(1))).toBeNull();
    expect(wholeColumns([...fourth, 5])).toBeNull();
    const moved = slotsOf(movePens(identity, fourth, 4, 1, 'insert'));
    expect(moved.slice(1, 6)).toEqual([4, 1, 2, 3, 5]);
    expect(moved.slice(241, 246)).toEqual([244, 241, 242, 243, 245]);
    expect(movePens(identity, fourth, 4, 18, 'insert')).toEqual({ ok: false, reason: 'lastRow' });
  });

  it('inserts scattered pens at the target in their grid order, the pens between shifting', () => {
    const moved = slotsOf(movePens(identity, [10, 5], 10, 2, 'insert'));
    expect(moved.slice(0, 12)).toEqual([0, 1, 5, 10, 2, 3, 4, 6, 7, 8, 9, 11]);
    expect(moved.slice(11)).toEqual(identity.slice(11));
    expect(slotsOf(insertPens(identity, [1], 300)).slice(254)).toEqual([255, 1]);
  });

  it('restores a moved pen by exchanging it with whatever pen stands at its own number', () => {
    const moved = arranged({ 7: 23, 23: 9, 9: 7 });
    expect(restorePens(moved, [7])).toEqual(arranged({ 9: 23, 23: 9 }));
  });

  it('previews the cells a swap would fill and whether one falls outside', () => {
    expect(swapDestinations(identity, [1, 2], 1, 21)).toEqual({ cells: [21, 22], outside: false });
    expect(swapDestinations(identity, [19, 20], 19, 20)).toEqual({ cells: [20], outside: true });
  });
});

describe('the pasted list', () => {
  it('reads every separator as the same pair and sets aside what it cannot read', () => {
    const text = [
      '7 → 23',
      '7;23',
      '7,23',
      '7 -> 23',
      '7 => 23',
      '7\t23',
      '7 23',
      '  7→23  \r',
      '',
      '0 5',
      '5 256',
      '12',
      'sete 23',
      '7 - 23',
    ].join('\n');
    const { pairs, bad } = parsePenList(text);
    expect(pairs).toEqual(Array.from({ length: 8 }, () => ({ pen: 7, position: 23 })));
    expect(bad).toEqual(['0 5', '5 256', '12', 'sete 23', '7 - 23']);
  });

  it('applies the pairs one after another as exchanges', () => {
    const { pairs } = parsePenList('7 → 23\n23 → 7');
    expect(applyPenPairs(identity, pairs)).toEqual(arranged({ 7: 23, 23: 7 }));
  });
});

describe('pen edits', () => {
  const edit = (table: number, pen: number, width: number | null) => ({
    table,
    pen,
    width,
    color: null,
    description: null,
  });

  it('replaces the edit of one pen of one table and drops an edit that changes nothing', () => {
    const edits = [edit(1, 3, 0.2), edit(2, 3, 0.4)];
    expect(upsertPenEdit(edits, edit(1, 3, 0.5))).toEqual([edit(2, 3, 0.4), edit(1, 3, 0.5)]);
    expect(upsertPenEdit(edits, edit(1, 3, null))).toEqual([edit(2, 3, 0.4)]);
    expect(upsertPenEdit(edits, { ...edit(1, 3, null), description: '' })).toHaveLength(2);
  });
});

describe('the pens a table shows', () => {
  it('shows at each position the pen its slot names, with that pen’s edit, and nothing for a pen the table lacks', () => {
    const pen = (index: number) => ({
      index,
      width: index / 10,
      color: { r: index, g: 0, b: 0 },
      description: `P${index}`,
    });
    const table = { index: 2, name: 'B', guid: 'G', pens: [pen(1), pen(3), pen(7)] };
    const edits = [
      { table: 2, pen: 7, width: 0.9, color: null, description: null },
      { table: 1, pen: 3, width: 0.1, color: null, description: 'other table' },
    ];
    const shown = shownPens(table, edits, arranged({ 3: 7, 7: 3 }));
    expect([...shown.keys()]).toEqual([1, 3, 7]);
    expect(shown.get(3)).toEqual({ width: 0.9, color: { r: 7, g: 0, b: 0 }, description: 'P7' });
    expect(shown.get(7)?.description).toBe('P3');
  });
});

// The pen grid's rules over slot arrays: entry p (1 to 255) is the loaded pen shown at grid
// position p, entry 0 is unused. Every function answers a new array; the grid commits what they
// answer as a whole pen revision.

import type { Color, PenEdit, PenRevision, XmlPenTable } from '../../api/records';

export const PEN_COUNT = 255;
export const GRID_COLUMNS = 20;
export const GRID_ROWS = 13;

export type Slots = readonly number[];
export type DropMode = 'swap' | 'insert';
export type PenRefusal = 'empty' | 'outOfGrid' | 'lastRow';
export type SlotsResult = { ok: true; slots: number[] } | { ok: false; reason: PenRefusal };

export function identitySlots(): number[] {
  return Array.from({ length: PEN_COUNT + 1 }, (_, i) => i);
}

export function isIdentitySlots(slots: Slots): boolean {
  return slots.every((pen, position) => pen === position);
}

/** The arrangement a revision stores; anything but 255 entries reads as the identity. */
export function slotsFromRevision(revision: Pick<PenRevision, 'slots'> | null | undefined): number[] {
  const stored = revision?.slots;
  if (!stored || stored.length !== PEN_COUNT) return identitySlots();
  return [0, ...stored];
}

/** The arrangement as a revision stores it: the identity as the empty list. */
export function slotsToRevision(slots: Slots): number[] {
  return isIdentitySlots(slots) ? [] : slots.slice(1);
}

/** The inverse arrangement: entry pen is the position that shows that pen. */
export function slotPositions(slots: Slots): number[] {
  const positions = new Array<number>(slots.length).fill(0);
  for (let position = 1; position < slots.length; position += 1) positions[slots[position]] = position;
  return positions;
}

export function cellRow(position: number): number {
  return Math.floor((position - 1) / GRID_COLUMNS);
}

export function cellColumn(position: number): number {
  return (position - 1) % GRID_COLUMNS;
}

/** The position of a cell, or null for a cell outside the grid (the short last row included). */
export function cellSlot(row: number, column: number): number | null {
  if (row < 0 || column < 0 || column >= GRID_COLUMNS) return null;
  const position = row * GRID_COLUMNS + column + 1;
  return position <= PEN_COUNT ? position : null;
}

export function columnSlots(column: number): number[] {
  const out: number[] = [];
  for (let row = 0; row < GRID_ROWS; row += 1) {
    const position = cellSlot(row, column);
    if (position !== null) out.push(position);
  }
  return out;
}

export function rowSlots(row: number): number[] {
  const out: number[] = [];
  for (let column = 0; column < GRID_COLUMNS; column += 1) {
    const position = cellSlot(row, column);
    if (position !== null) out.push(position);
  }
  return out;
}

/** The columns the positions fill exactly, ascending; null when they are not whole columns. */
export function wholeColumns(positions: readonly number[]): number[] | null {
  if (positions.length === 0) return null;
  const columns = [...new Set(positions.map(cellColumn))].sort((a, b) => a - b);
  const wanted = new Set(columns.flatMap(columnSlots));
  const given = new Set(positions);
  if (wanted.size !== given.size) return null;
  for (const position of given) if (!wanted.has(position)) return null;
  return columns;
}

export function moveColumns(slots: Slots, columns: readonly number[], target: number): SlotsResult {
  const moved = [...columns].sort((a, b) => a - b);
  const remaining = Array.from({ length: GRID_COLUMNS }, (_, c) => c).filter((c) => !moved.includes(c));
  const at = Math.min(Math.max(target, 0), remaining.length);
  const order = [...remaining.slice(0, at), ...moved, ...remaining.slice(at)];
  const out = [...slots];
  for (let row = 0; row < GRID_ROWS; row += 1) {
    for (let column = 0; column < GRID_COLUMNS; column += 1) {
      const to = cellSlot(row, column);
      const from = cellSlot(row, order[column]);
      if (to === null && from === null) continue;
      // The short last row would gain or lose a cell.
      if (to === null || from === null) return { ok: false, reason: 'lastRow' };
      out[to] = slots[from];
    }
  }
  return { ok: true, slots: out };
}

export function insertPens(slots: Slots, selected: readonly number[], target: number): SlotsResult {
  const positions = slotPositions(slots);
  const chosen = new Set(selected);
  const block = [...chosen].sort((a, b) => positions[a] - positions[b]);
  const others = slots.slice(1).filter((pen) => !chosen.has(pen));
  const at = Math.min(Math.max(target - 1, 0), others.length);
  return { ok: true, slots: [0, ...others.slice(0, at), ...block, ...others.slice(at)] };
}

/**
 * Moves the selected pens to a target. Swap: the selection moves as a rigid block, its reference
 * the anchor's cell, and the pens it lands on fill the places it leaves. Insert: whole columns
 * move as columns, any other selection is inserted and the pens between shift.
 */
export function movePens(
  slots: Slots,
  selected: readonly number[],
  anchor: number | null,
  target: number,
  mode: DropMode,
): SlotsResult {
  if (selected.length === 0) return { ok: false, reason: 'empty' };
  const positions = slotPositions(slots);
  if (mode === 'insert') {
    const columns = wholeColumns(selected.map((pen) => positions[pen]));
    if (columns) return moveColumns(slots, columns, cellColumn(target));
    return insertPens(slots, selected, target);
  }
  const shifted = blockDestinations(positions, selected, anchor, target);
  if (shifted.includes(null)) return { ok: false, reason: 'outOfGrid' };
  const destinations = shifted as number[];
  const taken = new Set(destinations);
  const chosen = new Set(selected);
  const vacated = selected
    .map((pen) => positions[pen])
    .filter((position) => !taken.has(position))
    .sort((a, b) => a - b);
  const displaced = [...destinations]
    .sort((a, b) => a - b)
    .map((position) => slots[position])
    .filter((pen) => !chosen.has(pen));
  const out = [...slots];
  vacated.forEach((position, i) => (out[position] = displaced[i]));
  selected.forEach((pen, i) => (out[destinations[i]] = pen));
  return { ok: true, slots: out };
}

// Each selected pen's cell shifted by the offset from the reference cell (the anchor's, else the
// first selected pen's) to the target; null for a cell outside the grid.
function blockDestinations(
  positions: readonly number[],
  selected: readonly number[],
  anchor: number | null,
  target: number,
): (number | null)[] {
  const reference = positions[anchor !== null && selected.includes(anchor) ? anchor : selected[0]];
  const rowShift = cellRow(target) - cellRow(reference);
  const columnShift = cellColumn(target) - cellColumn(reference);
  return selected.map((pen) =>
    cellSlot(cellRow(positions[pen]) + rowShift, cellColumn(positions[pen]) + columnShift),
  );
}

/** Where a swap would put the selected pens: the preview of a drop, and whether one leaves the grid. */
export function swapDestinations(
  slots: Slots,
  selected: readonly number[],
  anchor: number | null,
  target: number,
): { cells: number[]; outside: boolean } {
  if (selected.length === 0) return { cells: [], outside: false };
  const shifted = blockDestinations(slotPositions(slots), selected, anchor, target);
  return { cells: shifted.filter((cell) => cell !== null), outside: shifted.includes(null) };
}

export interface PenPair {
  pen: number;
  position: number;
}

const PAIR = /^(\d+)\s*(?:→|->|=>|;|,|\t|\s)\s*(\d+)$/;

/** The lines of a pasted list: pairs of a loaded pen and a position, and the lines not understood. */
export function parsePenList(text: string): { pairs: PenPair[]; bad: string[] } {
  const pairs: PenPair[] = [];
  const bad: string[] = [];
  for (const raw of text.split('\n')) {
    const line = raw.replace(/\r$/, '').trim();
    if (line === '') continue;
    const match = PAIR.exec(line);
    const pen = match ? Number(match[1]) : 0;
    const position = match ? Number(match[2]) : 0;
    if (match && pen >= 1 && pen <= PEN_COUNT && position >= 1 && position <= PEN_COUNT)
      pairs.push({ pen, position });
    else bad.push(line);
  }
  return { pairs, bad };
}

/** Each pair in turn as an exchange of the pen with the pen at the position. */
export function applyPenPairs(slots: Slots, pairs: readonly PenPair[]): number[] {
  let out = [...slots];
  for (const { pen, position } of pairs) {
    const moved = movePens(out, [pen], pen, position, 'swap');
    if (moved.ok) out = moved.slots;
  }
  return out;
}

/** Every pen not at its own number, with the position that shows it, by pen. */
export function penMoves(slots: Slots): { pen: number; position: number }[] {
  const positions = slotPositions(slots);
  const out: { pen: number; position: number }[] = [];
  for (let pen = 1; pen < positions.length; pen += 1) {
    if (positions[pen] !== pen && positions[pen] !== 0) out.push({ pen, position: positions[pen] });
  }
  return out;
}

/** Each selected pen back to its own number, in selection order. */
export function restorePens(slots: Slots, selected: readonly number[]): number[] {
  let out = [...slots];
  for (const pen of selected) {
    const moved = movePens(out, [pen], pen, pen, 'swap');
    if (moved.ok) out = moved.slots;
  }
  return out;
}

function hasChange(edit: PenEdit): boolean {
  return edit.width !== null || edit.color !== null || edit.description !== null;
}

/** The edits with the one of (table, pen) replaced; an edit that changes nothing is dropped. */
export function upsertPenEdit(edits: readonly PenEdit[], edit: PenEdit): PenEdit[] {
  const out = edits.filter((e) => !(e.table === edit.table && e.pen === edit.pen));
  if (hasChange(edit)) out.push(edit);
  return out;
}

/** A pen as one pen table shows it at a position, its edits applied. */
export interface ShownPen {
  width: number;
  color: Color;
  description: string;
}

/** The pens of one table by grid position: the loaded pen each position shows, with its edit. */
export function shownPens(
  table: XmlPenTable,
  edits: readonly PenEdit[],
  slots: Slots,
): ReadonlyMap<number, ShownPen> {
  const pens = new Map(table.pens.map((pen) => [pen.index, pen]));
  const byPen = new Map(edits.filter((e) => e.table === table.index).map((e) => [e.pen, e]));
  const out = new Map<number, ShownPen>();
  for (let position = 1; position <= PEN_COUNT; position += 1) {
    const source = pens.get(slots[position]);
    if (!source) continue;
    const edit = byPen.get(slots[position]);
    out.set(position, {
      width: edit?.width ?? source.width,
      color: edit?.color ?? source.color,
      description: edit?.description ?? source.description,
    });
  }
  return out;
}

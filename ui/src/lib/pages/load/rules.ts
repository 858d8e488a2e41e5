// The Load step's rules, apart from any component: which report is worth a box, which panel a
// drop lands on, which dropped files a panel takes, and what its lists show.

import type {
  Attribute,
  AttributeChange,
  AttributeSummary,
  ImportReport,
  PenTableInfo,
  Property,
} from '../../api/records';

export type PanelId = 'original' | 'new' | 'properties';

export const PANEL_ATTRIBUTE = 'data-drop-panel';

const PANELS: readonly string[] = ['original', 'new', 'properties'];

/** The reload counters: above 0 only when a new-side reload carried the user's work over. */
export function followedCount(report: ImportReport): number {
  return report.revisionDropped + report.valuesFollowed + report.valuesToReview + report.granularToReview;
}

/**
 * A report earns its box when the load took something away or changed it, left mappings or
 * replacements without their properties, or carried the user's work over; a load whose only
 * news is added rows shows none.
 */
export function showsReport(report: ImportReport): boolean {
  return (
    report.removed.length > 0 ||
    report.changed.length > 0 ||
    report.orphanedValueMappingTypes.length > 0 ||
    report.orphanedGranularCount > 0 ||
    followedCount(report) > 0
  );
}

/** The report to show after a load or a pen-set choice: the answer, or none. */
export function reportToShow(report: ImportReport): ImportReport | null {
  return showsReport(report) ? report : null;
}

export function hasOrphans(report: ImportReport): boolean {
  return report.orphanedValueMappingTypes.length > 0 || report.orphanedGranularCount > 0;
}

export function changedLine(change: AttributeChange): string {
  const colour = change.colorChanged ? ' ⬤' : '';
  return `${change.type} ${change.index}: ${change.oldDescription} → ${change.newDescription}${colour}`;
}

export function removedLine(row: AttributeSummary): string {
  return `− ${row.type} ${row.index} | ${row.description}`;
}

/** The panel a drop names by its marked element, or null. */
function panelOf(element: Element | null): PanelId | null {
  const value = element?.closest(`[${PANEL_ATTRIBUTE}]`)?.getAttribute(PANEL_ATTRIBUTE);
  return value && PANELS.includes(value) ? (value as PanelId) : null;
}

/**
 * The panel under a drop at (x, y): the host measures in device pixels, a browser's hit test in
 * CSS pixels, so the point is tried as given and then divided by the pixel ratio.
 */
export function findDropPanel(
  x: number,
  y: number,
  ratio: number,
  elementAt: (x: number, y: number) => Element | null,
): PanelId | null {
  const r = Number.isFinite(ratio) && ratio > 0 ? ratio : 1;
  return panelOf(elementAt(x, y)) ?? panelOf(elementAt(x / r, y / r));
}

function hasExtension(path: string, extension: string): boolean {
  return path.toLowerCase().endsWith(extension);
}

/** The dropped files an attribute panel takes, in their order, and whether any was left out. */
export function attributeFilesOf(paths: readonly string[]): { files: string[]; ignored: boolean } {
  const files = paths.filter((path) => hasExtension(path, '.xml'));
  return { files, ignored: files.length < paths.length };
}

/** The one dropped file the properties panel takes. */
export function propertiesFileOf(paths: readonly string[]): string | null {
  return paths.find((path) => hasExtension(path, '.json')) ?? null;
}

/** The rows a panel lists under the type filter ("" for every type). */
export function rowsOfType(rows: Attribute[], type: string): Attribute[] {
  return type === '' ? rows : rows.filter((row) => row.type === type);
}

export interface PenTableOption {
  value: string;
  label: string;
}

export function penTableOptions(tables: readonly PenTableInfo[]): PenTableOption[] {
  return tables.map((table) => ({ value: String(table.index), label: `${table.index} · ${table.name}` }));
}

/** The chosen table's value, or "" when none is marked. */
export function selectedPenTable(tables: readonly PenTableInfo[]): string {
  const chosen = tables.find((table) => table.selected);
  return chosen ? String(chosen.index) : '';
}

/** A choice's value as a table index, or null when it is not a whole number. */
export function penTableIndex(value: string): number | null {
  if (!/^\d+$/.test(value.trim())) return null;
  const index = Number(value.trim());
  return Number.isSafeInteger(index) && index <= 0xffffffff ? index : null;
}

export function penTableName(tables: readonly PenTableInfo[], index: number): string {
  return tables.find((table) => table.index === index)?.name ?? String(index);
}

export interface TypeCount {
  type: string;
  count: number;
}

/** The number of properties of each type, in the order of `types`. One pass over the list. */
export function propertyTypeCounts(properties: readonly Property[], types: readonly string[]): TypeCount[] {
  const counts = new Map<string, number>();
  for (const property of properties) counts.set(property.type, (counts.get(property.type) ?? 0) + 1);
  return types.map((type) => ({ type, count: counts.get(type) ?? 0 }));
}

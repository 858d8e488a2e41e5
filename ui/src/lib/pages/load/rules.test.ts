import { describe, expect, it } from 'vitest';
import type { ImportReport, PenTableInfo } from '../../api/records';
import { importReport as report, propertyRow } from '../../testing/fake_native';
import {
  attributeFilesOf,
  changedLine,
  findDropPanel,
  penTableIndex,
  penTableName,
  penTableOptions,
  propertiesFileOf,
  propertyTypeCounts,
  removedLine,
  reportToShow,
  selectedPenTable,
  showsReport,
} from './rules';

const row = { type: 'Layers', index: '3', description: 'Cotas' };

describe('the import report box', () => {
  it('shows for what a load took away, changed, orphaned or carried over, never for added rows alone', () => {
    const cases: [Partial<ImportReport>, boolean][] = [
      [{}, false],
      [{ added: [row, row] }, false],
      [{ removed: [row] }, true],
      [
        {
          changed: [
            { type: 'Layers', index: '2', oldDescription: 'a', newDescription: 'b', colorChanged: false },
          ],
        },
        true,
      ],
      [{ orphanedValueMappingTypes: ['PenColor'] }, true],
      [{ orphanedGranularCount: 1 }, true],
      [{ revisionDropped: 1 }, true],
      [{ valuesFollowed: 2 }, true],
      [{ valuesToReview: 1 }, true],
      [{ granularToReview: 1 }, true],
    ];
    for (const [changes, shown] of cases)
      expect(showsReport(report(changes)), JSON.stringify(changes)).toBe(shown);
    expect(reportToShow(report({ added: [row] }))).toBeNull();
  });

  it('writes changed and removed rows as their lines', () => {
    expect(
      changedLine({
        type: 'Pens',
        index: '2',
        oldDescription: 'Vermelha',
        newDescription: 'Azul',
        colorChanged: true,
      }),
    ).toBe('Pens 2: Vermelha → Azul ⬤');
    expect(
      changedLine({
        type: 'Layers',
        index: '2',
        oldDescription: 'Paredes',
        newDescription: 'Muros',
        colorChanged: false,
      }),
    ).toBe('Layers 2: Paredes → Muros');
    expect(removedLine(row)).toBe('− Layers 3 | Cotas');
  });
});

describe('dropping files', () => {
  // A page whose "new" panel covers CSS pixels 500..900 across: the host's device pixels at a
  // ratio of 2 land outside it, and are found once divided.
  const elementAt = (x: number): Element | null => {
    if (x < 500 || x > 900) return null;
    return { closest: () => ({ getAttribute: () => 'new' }) } as unknown as Element;
  };

  it('finds the panel at the point as given, then divided by the pixel ratio', () => {
    expect(findDropPanel(600, 10, 2, elementAt)).toBe('new');
    expect(findDropPanel(1400, 10, 2, elementAt)).toBe('new');
    expect(findDropPanel(1400, 10, 1, elementAt)).toBeNull();
    expect(findDropPanel(2400, 10, 2, elementAt)).toBeNull();
    // An unknown ratio counts as 1.
    expect(findDropPanel(1400, 10, Number.NaN, elementAt)).toBeNull();
    expect(findDropPanel(700, 10, 0, elementAt)).toBe('new');
  });

  it('ignores a marked element whose value names no panel', () => {
    const other = () => ({ closest: () => ({ getAttribute: () => 'sidebar' }) }) as unknown as Element;
    expect(findDropPanel(1, 1, 1, other)).toBeNull();
  });

  it('takes XML files for an attribute panel and the first JSON file for the properties, in any case', () => {
    expect(attributeFilesOf(['/a/Orig.XML', '/a/b.xml', '/a/Xml.Xml'])).toEqual({
      files: ['/a/Orig.XML', '/a/b.xml', '/a/Xml.Xml'],
      ignored: false,
    });
    expect(attributeFilesOf(['/a/notes.txt', '/a/b.xml'])).toEqual({ files: ['/a/b.xml'], ignored: true });
    expect(attributeFilesOf(['/a/b.json', '/a/xml'])).toEqual({ files: [], ignored: true });
    expect(propertiesFileOf(['/a/b.txt', '/a/P.JSON', '/a/c.json'])).toBe('/a/P.JSON');
    expect(propertiesFileOf(['/a/b.xml', '/a/json'])).toBeNull();
  });
});

describe('the pen-set choice', () => {
  const tables: PenTableInfo[] = [
    { index: 1, name: 'Escritório', penCount: 3, selected: false },
    { index: 4, name: 'Impressão', penCount: 255, selected: true },
  ];

  it('offers each table by index and name, with the marked one chosen', () => {
    expect(penTableOptions(tables)).toEqual([
      { value: '1', label: '1 · Escritório' },
      { value: '4', label: '4 · Impressão' },
    ]);
    expect(selectedPenTable(tables)).toBe('4');
    expect(selectedPenTable(tables.map((t) => ({ ...t, selected: false })))).toBe('');
  });

  it('takes only whole numbers as a choice, and names an unknown table by its index', () => {
    expect(['4', ' 12 ', '1.5', '-1', '', 'abc', '99999999999'].map(penTableIndex)).toEqual([
      4,
      12,
      null,
      null,
      null,
      null,
      null,
    ]);
    expect(penTableName(tables, 4)).toBe('Impressão');
    expect(penTableName(tables, 9)).toBe('9');
  });
});

describe('the properties panel', () => {
  it('counts the properties of each type in one pass, in the order of the types', () => {
    const properties = [
      propertyRow('a', 'PenColor', 1),
      propertyRow('b', 'String', 'x'),
      propertyRow('c', 'PenColor', 2),
    ];
    expect(propertyTypeCounts(properties, ['PenColor', 'String', 'Length'])).toEqual([
      { type: 'PenColor', count: 2 },
      { type: 'String', count: 1 },
      { type: 'Length', count: 0 },
    ]);
  });
});

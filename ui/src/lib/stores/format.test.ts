import { describe, expect, test } from 'vitest';
import { fileNameOf, formatDuration, formatNumber, formatPercent, formatSavedTime } from './format';

describe('display formats', () => {
  test('numbers follow the language', () => {
    expect(formatNumber(1234567, 'en')).toBe('1,234,567');
    expect(formatNumber(1234567.5, 'pt').replace(/\s/g, ' ')).toBe('1 234 567,5');
    expect(formatNumber(0, 'pt')).toBe('0');
  });

  test('a saved time is a local date, and any other text stays as it is', () => {
    const shown = formatSavedTime('2026-03-14T09:30:00+00:00', 'en');
    expect(shown).toBe(new Date('2026-03-14T09:30:00Z').toLocaleDateString('en-GB'));
    for (const text of ['', '1', 'March', 'ontem', '2026-13-45T99:99:00+00:00'])
      expect(formatSavedTime(text, 'en'), text).toBe(text);
  });

  test('durations switch to seconds at one second', () => {
    const cases: [number, string][] = [
      [0, '0ms'],
      [850, '850ms'],
      [999, '999ms'],
      [1000, '1.00s'],
      [1500, '1.50s'],
      [61234, '61.23s'],
    ];
    for (const [ms, text] of cases) expect(formatDuration(ms), String(ms)).toBe(text);
  });

  test('percentages have one decimal and a zero total gives 0%', () => {
    const cases: [number, number, string][] = [
      [0, 0, '0%'],
      [5, 0, '0%'],
      [1, 3, '33.3%'],
      [3, 3, '100.0%'],
      [0, 7, '0.0%'],
    ];
    for (const [part, total, text] of cases)
      expect(formatPercent(part, total), `${part}/${total}`).toBe(text);
  });

  test('the file name follows the last slash of either kind', () => {
    const cases: [string, string][] = [
      ['/home/ana/Projetos/atributos.xml', 'atributos.xml'],
      ['C:\\Bibliotecas\\props.json', 'props.json'],
      ['C:\\mixed/dir\\name.json', 'name.json'],
      ['plain.json', 'plain.json'],
      ['/ends/with/', ''],
    ];
    for (const [path, name] of cases) expect(fileNameOf(path), path).toBe(name);
  });
});

import { describe, expect, it } from 'vitest';
import type { FavoriteMatch, FavoritePreview, MatchStatus } from '../../api/records';
import { formatValue } from '../../stores/format';
import {
  conflictingPaths,
  favoriteStats,
  matchedCount,
  pathsToApply,
  previewSections,
  selectAllPaths,
  type PreviewedEntry,
} from './rules';

// A match per "Parameter" or "Parameter=status"; the meaning is the object's.
function match(object: string, written: string): FavoriteMatch {
  const [name, status = 'matched'] = written.split('=');
  return {
    parameter_name: name,
    parameter_type: 'Length',
    current_value: 1,
    new_value: 2,
    json_meaning: `${object}/${name}`,
    status: status as MatchStatus,
  };
}

function entry(path: string, object: string, written: string[], loading = false): PreviewedEntry {
  const preview: FavoritePreview = {
    favorite_name: path,
    object_name: object,
    matches: written.map((text) => match(object, text)),
    unmatched: [],
  };
  return { info: { path }, matchResult: preview, isLoading: loading };
}

const failed = (path: string): PreviewedEntry => ({ info: { path }, matchResult: null, isLoading: false });

describe('conflicting favourites', () => {
  it('discards the later favourites of an object that share a key with an earlier one', () => {
    // The second shares A with the first, the third shares B with the second only.
    const entries = [entry('1', 'Door', ['A']), entry('2', 'Door', ['A', 'B']), entry('3', 'Door', ['B'])];
    const all = new Set(['1', '2', '3']);
    const conflicting = conflictingPaths(entries, all);
    expect([...conflicting].sort()).toEqual(['2', '3']);
    expect(pathsToApply(all, conflicting)).toEqual(['1']);
    const stats = favoriteStats(entries, all);
    expect(stats.selectedCount - stats.validSelectedCount).toBe(2);
    expect(stats.totalChanges).toBe(1);
  });

  it('compares only selected favourites of one object, by the keys that change', () => {
    const cases: [string, PreviewedEntry[], string[], string[]][] = [
      [
        'different objects never conflict',
        [entry('1', 'Door', ['A']), entry('2', 'Window', ['A'])],
        ['1', '2'],
        [],
      ],
      [
        'a key that does not change is no conflict',
        [entry('1', 'Door', ['A=no_change']), entry('2', 'Door', ['A'])],
        ['1', '2'],
        [],
      ],
      [
        'a type mismatch is no conflict',
        [entry('1', 'Door', ['A']), entry('2', 'Door', ['A=type_mismatch'])],
        ['1', '2'],
        [],
      ],
      [
        'an unselected favourite is left out',
        [entry('1', 'Door', ['A']), entry('2', 'Door', ['A']), entry('3', 'Door', ['A'])],
        ['2', '3'],
        ['3'],
      ],
      [
        'entry order decides, not selection order',
        [entry('1', 'Door', ['A']), entry('2', 'Door', ['A'])],
        ['2', '1'],
        ['2'],
      ],
      ['a failed preview takes no part', [failed('1'), entry('2', 'Door', ['A'])], ['1', '2'], []],
    ];
    for (const [what, entries, selection, wanted] of cases)
      expect([...conflictingPaths(entries, new Set(selection))].sort(), what).toEqual(wanted);
  });
});

describe('select all', () => {
  it('picks per object all favourites, or the first alone when they share a key', () => {
    const cases: [string, PreviewedEntry[], string[]][] = [
      ['two without a shared key', [entry('1', 'Door', ['A']), entry('2', 'Door', ['B'])], ['1', '2']],
      ['two with a shared key', [entry('1', 'Door', ['A']), entry('2', 'Door', ['A', 'B'])], ['1']],
      ['a group of one', [entry('1', 'Door', ['A'])], ['1']],
      [
        'groups apart',
        [
          entry('1', 'Door', ['A']),
          entry('2', 'Window', ['A']),
          entry('3', 'Door', ['A']),
          entry('4', 'Window', ['B']),
        ],
        ['1', '2', '4'],
      ],
      [
        'nothing that changes',
        [entry('1', 'Door', ['A=no_change']), entry('2', 'Door', ['B=type_mismatch'])],
        [],
      ],
      ['a failed preview is never picked', [failed('1'), entry('2', 'Door', ['A'])], ['2']],
    ];
    for (const [what, entries, wanted] of cases) expect(selectAllPaths(entries), what).toEqual(wanted);
  });

  it('leaves nothing to discard', () => {
    const entries = [
      entry('1', 'Door', ['A']),
      entry('2', 'Door', ['A']),
      entry('3', 'Window', ['A']),
      entry('4', 'Window', ['B']),
    ];
    const selection = new Set(selectAllPaths(entries));
    expect(conflictingPaths(entries, selection).size).toBe(0);
  });
});

describe('the counts of the stats bar', () => {
  it('counts changes once per key over the selected favourites that apply', () => {
    const entries = [
      entry('1', 'Door', ['A', 'B', 'C=no_change']),
      entry('2', 'Window', ['A', 'B']),
      entry('3', 'Door', ['B']),
      entry('4', 'Table', ['X'], true),
      failed('5'),
    ];
    const stats = favoriteStats(entries, new Set(['1', '2', '3', '5']));
    expect(stats).toMatchObject({
      total: 5,
      analysed: 4,
      withChanges: 4,
      selectedCount: 4,
      validSelectedCount: 3,
    });
    // Door/A, Door/B, Window/A, Window/B: the conflicting third adds nothing and the no-change key counts not.
    expect(stats.totalChanges).toBe(4);
    expect([...stats.conflicting]).toEqual(['3']);
  });

  it('keys a change by meaning and parameter type', () => {
    const one = entry('1', 'Door', ['A']);
    const other = entry('2', 'Door', ['A']);
    other.matchResult!.matches[0].parameter_type = 'length';
    const stats = favoriteStats([one, other], new Set(['1', '2']));
    expect(stats.conflicting.size).toBe(0);
    expect(stats.totalChanges).toBe(2);
  });
});

describe('the preview', () => {
  it('sorts matches into their sections in parameter order', () => {
    const preview = entry('1', 'Door', [
      'A',
      'B=no_change',
      'C=type_mismatch',
      'D',
      'E=not_found',
    ]).matchResult!;
    preview.unmatched = [{ name: 'Z', param_type: 'Pen', value: 3 }];
    const sections = previewSections(preview);
    expect(sections.matched.map((m) => m.parameter_name)).toEqual(['A', 'D']);
    expect(matchedCount(preview)).toBe(2);
    expect(matchedCount(null)).toBe(0);
    expect(sections.noChange.map((m) => m.parameter_name)).toEqual(['B']);
    expect(sections.typeMismatch.map((m) => m.parameter_name)).toEqual(['C']);
    expect(sections.unmatched.map((p) => p.name)).toEqual(['Z']);
  });

  it('shows the values a preview carries as the native side wrote them', () => {
    // Each as the JSON text of the answer, read as the page reads it.
    const cases: [string, string][] = [
      ['null', '—'],
      ['12', '12'],
      ['2.0', '2'],
      ['12.75', '12.75'],
      ['0.123456', '0.1235'],
      ['1e+16', '10000000000000000'],
      ['-4', '-4'],
      ['true', 'true'],
      ['""', '""'],
      ['"Pen 3"', 'Pen 3'],
    ];
    for (const [json, shown] of cases) expect(formatValue(JSON.parse(json)), json).toBe(shown);
  });
});

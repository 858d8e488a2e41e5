import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { ATTRIBUTE_KIND_NAMES, type ExportReason, type MatchStatus } from '../api/records';
import { TABLES, translatorFor, type TextKey } from './index';
import { DATA_FAMILIES, enumLabel, kindLabel, propertyTypeLabel } from './labels';
import { BOTH_WRITTEN_HERE, ENGLISH_WRITTEN_HERE, SAME_IN_BOTH } from './own_texts';
import { SHELL_TABLES, shellText } from './shell';
import type { TextTree } from './types';

function leaves(tree: TextTree, prefix = ''): [string, string][] {
  return Object.entries(tree).flatMap(([name, value]) =>
    typeof value === 'string'
      ? [[prefix + name, value] as [string, string]]
      : leaves(value, `${prefix}${name}.`),
  );
}

const ptLeaves = leaves(TABLES.pt);
const enLeaves = leaves(TABLES.en);
const ptText = new Map(ptLeaves);
const enText = new Map(enLeaves);

// The families of the application's texts with their number of keys; the texts of the first
// pages that show the bridge live in a family of their own.
const FAMILY_SIZES: [string, number][] = [
  ['app', 1],
  ['common', 11],
  ['tabs', 6],
  ['welcome', 3],
  ['pages', 18],
  ['project', 16],
  ['history', 20],
  ['steps', 21],
  ['toolbar', 3],
  ['statusBar', 6],
  ['notifications', 2],
  ['update', 5],
  ['settings', 25],
  ['about', 1],
  ['help', 1],
  ['diff', 2],
  ['activeSubstitutions', 19],
  ['typeMapping', 2],
  ['valueMapping', 17],
  ['mappingDiff', 12],
  ['importReport', 11],
  ['search', 21],
  ['load', 36],
  ['export', 26],
  ['importFavorites', 31],
  ['validation', 5],
  ['review', 208],
  ['propertyTypes', 17],
];
const OWN_FAMILIES: [string, number][] = [
  ['host', 8],
  ['reload', 1],
  ['updateLock', 1],
  ['paging', 5],
];

describe('the text tables', () => {
  it('hold the families of the application with their number of keys, and nothing else', () => {
    const counts = new Map<string, number>();
    for (const [key] of ptLeaves) counts.set(key.split('.')[0], (counts.get(key.split('.')[0]) ?? 0) + 1);
    expect([...counts]).toEqual([...FAMILY_SIZES, ...OWN_FAMILIES]);
    expect(FAMILY_SIZES.reduce((sum, [, n]) => sum + n, 0)).toBe(546);
  });

  it('have the same keys in the same order, and no empty text', () => {
    expect(enLeaves.map(([key]) => key)).toEqual(ptLeaves.map(([key]) => key));
    expect([...ptLeaves, ...enLeaves].filter(([, text]) => text.trim() === '')).toEqual([]);
  });

  it('name the same placeholders and shortcuts in both languages', () => {
    const marks = (text: string) => [...text.matchAll(/\{[^}]*\}/g)].map(([m]) => m).sort();
    const differ = ptLeaves.filter(
      ([key, text]) => marks(text).join() !== marks(enText.get(key) ?? '').join(),
    );
    expect(differ).toEqual([]);
  });

  it('translate every key, but for a short reviewed list of names', () => {
    const same = ptLeaves.filter(([key, text]) => enText.get(key) === text).map(([key]) => key);
    expect(same).toEqual([...SAME_IN_BOTH]);
  });

  it('list the texts written here with keys that exist, each once', () => {
    const listed = [...ENGLISH_WRITTEN_HERE, ...BOTH_WRITTEN_HERE];
    expect(listed.filter((key) => !ptText.has(key))).toEqual([]);
    expect(new Set(listed).size).toBe(listed.length);
    for (const key of ['pages.load.help', 'pages.export.help', 'review.pens.refusal.lastRow'] as TextKey[]) {
      expect(BOTH_WRITTEN_HERE).toContain(key);
    }
  });

  it('quote names with «» in Portuguese and “” in English', () => {
    const straight = [...ptLeaves, ...enLeaves].filter(([, text]) => text.includes('"'));
    expect(straight).toEqual([]);
    expect(ptLeaves.filter(([, text]) => /[“”]/.test(text))).toEqual([]);
    expect(enLeaves.filter(([, text]) => /[«»]/.test(text))).toEqual([]);
  });
});

describe('names from data', () => {
  it('have a text for every attribute kind, export reason and favourite status', () => {
    const reasons: Record<ExportReason, null> = {
      edited: null,
      pens: null,
      references: null,
      created: null,
      unchanged: null,
    };
    const statuses: Record<MatchStatus, null> = {
      matched: null,
      type_mismatch: null,
      not_found: null,
      no_change: null,
    };
    const names: [string, readonly string[]][] = [
      [DATA_FAMILIES.kinds, ATTRIBUTE_KIND_NAMES.map((kind) => (kind === 'PenTables' ? 'Pens' : kind))],
      [DATA_FAMILIES.exportReasons, Object.keys(reasons)],
      [DATA_FAMILIES.matchStatuses, Object.keys(statuses)],
      [DATA_FAMILIES.penRefusals, ['empty', 'outOfGrid', 'lastRow']],
      [
        DATA_FAMILIES.attributeRefusals,
        ['invalidIndex', 'emptyName', 'fixedAttribute', 'duplicateName', 'notFound'],
      ],
      [DATA_FAMILIES.stepStates, ['done', 'current', 'todo', 'optional']],
    ];
    const missing = names.flatMap(([family, list]) =>
      list.map((name) => `${family}.${name}`).filter((key) => !ptText.has(key)),
    );
    expect(missing).toEqual([]);
    for (const family of Object.values(DATA_FAMILIES)) {
      expect(
        ptLeaves.some(([key]) => key.startsWith(`${family}.`)),
        family,
      ).toBe(true);
    }
  });

  it('show kinds, property types and options by their text, else by the name itself', () => {
    const en = translatorFor('en');
    const cases: [string, string][] = [
      [kindLabel('Layers'), 'Vegetais'],
      [kindLabel('PenTables'), 'Canetas'],
      [kindLabel({ Other: 'Hatches' }), 'Hatches'],
      [kindLabel('Other:Hatches'), 'Hatches'],
      [kindLabel('Surfaces', en), 'Surfaces'],
      [kindLabel('MepSystems', en), 'MEP systems'],
      [kindLabel('Fancy'), 'Fancy'],
      [propertyTypeLabel('Boolean'), 'Sim/não'],
      [propertyTypeLabel('Boolean', en), 'Yes/no'],
      [propertyTypeLabel('Layer'), 'Layer'],
      [enumLabel('BuildingMaterialProjectOrigin|BuildingMaterialFitToSkin'), 'Ajustada à camada'],
      [enumLabel('Layer_Hidden', en), 'Hidden'],
      [enumLabel('New|Option'), 'New|Option'],
    ];
    for (const [shown, expected] of cases) expect(shown).toBe(expected);
  });
});

describe('the shell texts', () => {
  it('are a table apart, with the same members in both languages', () => {
    expect(leaves(SHELL_TABLES.en).map(([key]) => key)).toEqual(leaves(SHELL_TABLES.pt).map(([key]) => key));
    expect(shellText('update', 'install', undefined, 'pt')).toBe('Instalar e reiniciar');
    expect(translatorFor('pt')('update.install')).toBe('Actualizar e reiniciar');
  });

  it('fill their placeholders and fall back to Portuguese for another language', () => {
    expect(shellText('about', 'title', { app: 'Kavon Delva' }, 'en')).toBe('About Kavon Delva');
    expect(shellText('update', 'available', {}, 'fr')).toBe('Há uma versão nova: {version}.');
    expect(shellText('settings', 'windowTitleWindows', undefined, 'en')).toBe('Options');
  });
});

// Keys written as literals in the sources: the compiler checks the typed calls; this also
// catches keys handed around as plain text, in markup the compiler does not see.
describe('keys in the sources', () => {
  const root = join(__dirname, '..', '..');
  function sources(dir: string): string[] {
    return readdirSync(dir).flatMap((name) => {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) return sources(path);
      return /\.(ts|svelte)$/.test(name) && !name.endsWith('.test.ts') ? [path] : [];
    });
  }

  it('name only texts of the tables', () => {
    const call = /(?:\$t|translate|\bt)\(\s*'([A-Za-z_.]+)'/g;
    const found: string[] = [];
    for (const path of sources(root)) {
      for (const [, key] of readFileSync(path, 'utf8').matchAll(call)) found.push(`${path}: ${key}`);
    }
    expect(found.some((entry) => entry.endsWith('HostStatus.svelte: host.noHost'))).toBe(true);
    expect(found.filter((entry) => !ptText.has(entry.slice(entry.lastIndexOf(' ') + 1)))).toEqual([]);
  });
});

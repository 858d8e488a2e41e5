import { describe, expect, it } from 'vitest';
import type { TabId } from '../stores/app';
import { computeSteps, stateKey, visitedFromState, type StepFacts } from './steps';

const facts = (over: Partial<StepFacts> = {}): StepFacts => ({
  currentTab: 'welcome',
  originalCount: 0,
  newCount: 0,
  propertiesCount: 0,
  mappingsCount: 0,
  processed: false,
  visited: new Set<TabId>(),
  ...over,
});

const states = (f: StepFacts) => Object.fromEntries(computeSteps(f).map((step) => [step.id, step.state]));

describe('the steps of the workflow', () => {
  it('are all to do in a new project, with the current one marked', () => {
    expect(states(facts())).toEqual({
      load: 'todo',
      'attribute-review': 'todo',
      'value-mapping': 'todo',
      'import-favorites': 'todo',
      search: 'todo',
      export: 'todo',
    });
    expect(states(facts({ currentTab: 'search' })).search).toBe('current');
  });

  const cases: [string, Partial<StepFacts>, Record<string, string>][] = [
    ['load needs all three files', { originalCount: 3, newCount: 4 }, { load: 'todo' }],
    ['load with all three', { originalCount: 3, newCount: 4, propertiesCount: 1 }, { load: 'done' }],
    ['review needs a visit', { newCount: 4 }, { 'attribute-review': 'todo' }],
    [
      'review visited',
      { newCount: 4, visited: new Set<TabId>(['attribute-review']) },
      { 'attribute-review': 'done' },
    ],
    [
      'review visited without new attributes',
      { visited: new Set<TabId>(['attribute-review']) },
      { 'attribute-review': 'todo' },
    ],
    ['mapping with mappings', { mappingsCount: 2 }, { 'value-mapping': 'done' }],
    [
      'optional steps need properties',
      { visited: new Set<TabId>(['search', 'import-favorites']) },
      { search: 'todo', 'import-favorites': 'todo' },
    ],
    [
      'optional steps visited with properties',
      { propertiesCount: 5, visited: new Set<TabId>(['search', 'import-favorites']) },
      { search: 'done', 'import-favorites': 'done' },
    ],
    ['export after processing', { processed: true }, { export: 'done' }],
    ['current wins over done', { processed: true, currentTab: 'export' }, { export: 'current' }],
  ];

  it.each(cases)('%s', (_, over, expected) => {
    expect(states(facts(over))).toMatchObject(expected);
  });

  it('describe themselves with counts', () => {
    const steps = computeSteps(facts({ originalCount: 1, newCount: 7, mappingsCount: 3 }));
    expect(steps.map((step) => step.detail)).toEqual([
      { key: 'steps.detail.files', params: { count: 2 } },
      { key: 'steps.detail.attributes', params: { count: 7 } },
      { key: 'steps.detail.mappings', params: { count: 3 } },
      { key: 'steps.detail.optional' },
      { key: 'steps.detail.optional' },
      { key: 'steps.detail.notProcessed' },
    ]);
    expect(computeSteps(facts())[1].detail).toEqual({ key: 'steps.detail.needsNew' });
    expect(computeSteps(facts())[2].detail).toEqual({ key: 'steps.detail.noMappings' });
  });

  it('read "optional" only for an optional step that is to do', () => {
    expect(stateKey({ state: 'todo', optional: true })).toBe('steps.state.optional');
    expect(stateKey({ state: 'todo', optional: false })).toBe('steps.state.todo');
    expect(stateKey({ state: 'done', optional: true })).toBe('steps.state.done');
    expect(stateKey({ state: 'current', optional: true })).toBe('steps.state.current');
  });
});

describe('an opened project marks as visited', () => {
  const none = { edits: [], fields: [], created: [] };
  const identity = Array.from({ length: 255 }, (_, i) => i + 1);
  const swapped = [2, 1, ...identity.slice(2)];

  const cases: [string, Parameters<typeof visitedFromState>[0], TabId[]][] = [
    [
      'nothing for an untouched project',
      {
        attributeRevision: none,
        penRevision: { slots: [], edits: [] },
        summary: { favoritesCount: 0, manualCount: 0 },
      },
      [],
    ],
    [
      'nothing for identity slots written out',
      { attributeRevision: none, penRevision: { slots: identity, edits: [] }, summary: null },
      [],
    ],
    [
      'the review for moved pens',
      { attributeRevision: none, penRevision: { slots: swapped, edits: [] }, summary: null },
      ['attribute-review'],
    ],
    [
      'the review for a pen edit',
      { attributeRevision: none, penRevision: { slots: [], edits: [{}] }, summary: null },
      ['attribute-review'],
    ],
    [
      'the review for a created attribute',
      { attributeRevision: { ...none, created: [{}] }, penRevision: null, summary: null },
      ['attribute-review'],
    ],
    [
      'favourites and search from the replacements',
      { attributeRevision: null, penRevision: null, summary: { favoritesCount: 1, manualCount: 2 } },
      ['import-favorites', 'search'],
    ],
    [
      'nothing when the commands are missing',
      { attributeRevision: null, penRevision: null, summary: null },
      [],
    ],
  ];

  it.each(cases)('%s', (_, state, expected) => {
    expect(visitedFromState(state)).toEqual(expected);
  });
});

// The six workflow steps, in order, and the rule that says whether each is done. The sidebar,
// the Welcome page and the menu's Flow items all read this one table.

import type { TabId } from '../stores/app';
import type { TextKey } from '../i18n';

export type StepId = Exclude<TabId, 'welcome'>;
export type StepState = 'current' | 'done' | 'todo';

export interface StepFacts {
  currentTab: TabId;
  originalCount: number;
  newCount: number;
  propertiesCount: number;
  mappingsCount: number;
  processed: boolean;
  visited: ReadonlySet<TabId>;
}

export interface StepDef {
  id: StepId;
  n: number;
  label: TextKey;
  /** The Welcome page's title and description of the step. */
  tab: TextKey;
  description: TextKey;
  menuId: string;
  shortcut: string;
  optional: boolean;
  done(facts: StepFacts): boolean;
  detail(facts: StepFacts): StepDetail;
}

export interface StepDetail {
  key: TextKey;
  params?: Record<string, number>;
}

export interface Step {
  id: StepId;
  n: number;
  label: TextKey;
  detail: StepDetail;
  state: StepState;
  optional: boolean;
  shortcut: string;
}

export function filesLoaded(
  facts: Pick<StepFacts, 'originalCount' | 'newCount' | 'propertiesCount'>,
): number {
  return (
    (facts.originalCount > 0 ? 1 : 0) + (facts.newCount > 0 ? 1 : 0) + (facts.propertiesCount > 0 ? 1 : 0)
  );
}

const optionalDetail = (): StepDetail => ({ key: 'steps.detail.optional' });

export const STEPS: readonly StepDef[] = [
  {
    id: 'load',
    n: 1,
    label: 'steps.load',
    tab: 'tabs.load',
    description: 'pages.load.description',
    menuId: 'go_load',
    shortcut: 'mod+1',
    optional: false,
    done: (f) => filesLoaded(f) === 3,
    detail: (f) => ({ key: 'steps.detail.files', params: { count: filesLoaded(f) } }),
  },
  {
    id: 'attribute-review',
    n: 2,
    label: 'steps.review',
    tab: 'tabs.attributeReview',
    description: 'pages.attributeReview.description',
    menuId: 'go_review',
    shortcut: 'mod+2',
    optional: false,
    done: (f) => f.newCount > 0 && f.visited.has('attribute-review'),
    detail: (f) =>
      f.newCount > 0
        ? { key: 'steps.detail.attributes', params: { count: f.newCount } }
        : { key: 'steps.detail.needsNew' },
  },
  {
    id: 'value-mapping',
    n: 3,
    label: 'steps.mapping',
    tab: 'tabs.valueMapping',
    description: 'pages.valueMapping.description',
    menuId: 'go_mapping',
    shortcut: 'mod+3',
    optional: false,
    done: (f) => f.mappingsCount > 0,
    detail: (f) =>
      f.mappingsCount > 0
        ? { key: 'steps.detail.mappings', params: { count: f.mappingsCount } }
        : { key: 'steps.detail.noMappings' },
  },
  {
    id: 'import-favorites',
    n: 4,
    label: 'steps.favorites',
    tab: 'tabs.importFavorites',
    description: 'pages.importFavorites.description',
    menuId: 'go_favorites',
    shortcut: 'mod+4',
    optional: true,
    done: (f) => f.visited.has('import-favorites') && f.propertiesCount > 0,
    detail: optionalDetail,
  },
  {
    id: 'search',
    n: 5,
    label: 'steps.search',
    tab: 'tabs.search',
    description: 'pages.search.description',
    menuId: 'go_search',
    shortcut: 'mod+5',
    optional: true,
    done: (f) => f.visited.has('search') && f.propertiesCount > 0,
    detail: optionalDetail,
  },
  {
    id: 'export',
    n: 6,
    label: 'steps.export',
    tab: 'tabs.export',
    description: 'pages.export.description',
    menuId: 'go_export',
    shortcut: 'mod+6',
    optional: false,
    done: (f) => f.processed,
    detail: (f) => ({ key: f.processed ? 'steps.detail.processed' : 'steps.detail.notProcessed' }),
  },
];

export const WELCOME = {
  id: 'welcome',
  label: 'steps.welcome',
  menuId: 'go_welcome',
  shortcut: 'mod+0',
} as const;

export function isStepId(value: unknown): value is StepId {
  return STEPS.some((step) => step.id === value);
}

export function stepDef(id: TabId): StepDef | undefined {
  return STEPS.find((step) => step.id === id);
}

export function computeSteps(facts: StepFacts): Step[] {
  return STEPS.map((def) => ({
    id: def.id,
    n: def.n,
    label: def.label,
    detail: def.detail(facts),
    state: facts.currentTab === def.id ? 'current' : def.done(facts) ? 'done' : 'todo',
    optional: def.optional,
    shortcut: def.shortcut,
  }));
}

/** The state word of a step's accessible name: an optional step that is neither done nor current reads "optional". */
export function stateKey(step: Pick<Step, 'state' | 'optional'>): TextKey {
  if (step.state === 'done') return 'steps.state.done';
  if (step.state === 'current') return 'steps.state.current';
  return step.optional ? 'steps.state.optional' : 'steps.state.todo';
}

export interface OpenedState {
  attributeRevision: { edits: unknown[]; fields: unknown[]; created: unknown[] } | null;
  penRevision: { slots: number[]; edits: unknown[] } | null;
  summary: { favoritesCount: number; manualCount: number } | null;
}

/** An empty arrangement is the identity; otherwise every position must show its own pen. */
export function penSlotsMoved(slots: readonly number[]): boolean {
  return slots.some((pen, index) => pen !== index + 1);
}

/** The steps an opened project shows signs of having been worked on; a missing answer shows none. */
export function visitedFromState(state: OpenedState): TabId[] {
  const visited: TabId[] = [];
  const attr = state.attributeRevision;
  const pen = state.penRevision;
  if (
    (attr && (attr.edits.length > 0 || attr.fields.length > 0 || attr.created.length > 0)) ||
    (pen && (pen.edits.length > 0 || penSlotsMoved(pen.slots)))
  )
    visited.push('attribute-review');
  if (state.summary && state.summary.favoritesCount > 0) visited.push('import-favorites');
  if (state.summary && state.summary.manualCount > 0) visited.push('search');
  return visited;
}

// The front end's copy of the native data. The native side owns every value here; the stores
// only mirror its answers so that components can read them, and are filled again whole after
// every change of the whole state (open, undo, redo).

import { derived, get, writable, type Readable } from 'svelte/store';
import {
  getNewAttributes,
  getOriginalAttributes,
  getOriginalDefaults,
  getProperties,
  getPropertiesCount,
  getPropertiesFilePath,
  getPropertyTypes,
  getTypeMappings,
  getValueMappings,
  hasUnsavedChanges as askUnsaved,
  loadOriginalDefaults,
} from '../api/commands';
import type {
  Attribute,
  ComparisonStats,
  OriginalDefaultsInfo,
  ProcessingStats,
  Property,
  TypeMapping,
  ValueMapping,
} from '../api/records';
import { measureSince } from '../perf';
import { distinctSorted, projectNameOf } from './format';
import { resetPageState, resetPenHistory } from './page_state';
import { resetGroup } from './resettable';

// Stores that a new project empties; the others keep their values across it.
const projectData = resetGroup();

export const originalAttributes = projectData.store<Attribute[]>(() => []);
export const newAttributes = projectData.store<Attribute[]>(() => []);
export const selectedAttributeType = projectData.store(() => '');
export const originalProperties = projectData.store<Property[]>(() => []);
export const propertiesCount = projectData.store(() => 0);
export const propertiesFilePath = projectData.store<string | null>(() => null);
export const typeMappings = projectData.store<TypeMapping[]>(() => []);
export const valueMappings = projectData.store<ValueMapping[]>(() => []);
export const searchAvailableTypes = projectData.store<string[]>(() => []);
export const processingStats = projectData.store<ProcessingStats | null>(() => null);
export const comparisonStats = projectData.store<ComparisonStats | null>(() => null);
export const favoritesFolderPath = projectData.store<string | null>(() => null);
export const projectFilePath = projectData.store<string | null>(() => null);

export const hasUnsavedChanges = writable(false);
export const originalDefaults = writable<OriginalDefaultsInfo | null>(null);

export const attributeTypes: Readable<string[]> = derived(
  [originalAttributes, newAttributes],
  ([original, revised]) => distinctSorted([...original, ...revised].map((row) => row.type)),
);

export const propertyTypes: Readable<string[]> = derived(originalProperties, (properties) =>
  distinctSorted(properties.map((property) => property.type)),
);

export const projectName: Readable<string | null> = derived(projectFilePath, projectNameOf);

// ---- Reload and reset ----------------------------------------------------------------------

/**
 * Fills every data store from the native side. All answers are in before any store changes, so
 * a failing getter leaves the screen as it was rather than half old and half new.
 */
export async function reloadAll(): Promise<void> {
  const started = performance.now();
  const [original, revised, properties, [count], path, types, values, searchTypes] = await Promise.all([
    getOriginalAttributes(),
    getNewAttributes(),
    getProperties(),
    getPropertiesCount(),
    getPropertiesFilePath(),
    getTypeMappings(),
    getValueMappings(),
    getPropertyTypes(),
  ]);
  originalAttributes.set(original);
  newAttributes.set(revised);
  selectedAttributeType.set('');
  originalProperties.set(properties);
  propertiesCount.set(count);
  propertiesFilePath.set(path);
  typeMappings.set(types);
  valueMappings.set(values);
  searchAvailableTypes.set(searchTypes);
  resetPenHistory();
  measureSince(RELOAD_MEASURE, started);
}

/** The name of the performance measure of each finished reloadAll. */
export const RELOAD_MEASURE = 'delva:reloadAll';

// Counts the exchanges of the whole state (a new project, an open, an undo or redo): an answer
// asked for before one describes a state that is gone and must not be stored as this one's.
let stateExchanges = 0;

/** How many times the whole state was exchanged; compare before and after an answer. */
export function stateExchangeCount(): number {
  return stateExchanges;
}

/** The whole state was exchanged: the processing and comparison figures describe the state that is gone. */
export function stateExchanged(): void {
  stateExchanges += 1;
  processingStats.set(null);
  comparisonStats.set(null);
}

/** A new project: the project's data and every page's state back to their start values. */
export function resetStores(): void {
  stateExchanges += 1;
  projectData.reset();
  resetPageState();
}

// ---- Refreshes -------------------------------------------------------------------------------

/** The unsaved flag as the native side has it; a failure keeps the last known value. */
export async function refreshUnsaved(): Promise<void> {
  try {
    hasUnsavedChanges.set(await askUnsaved());
  } catch {
    // The next "dirty-changed" or refresh brings the flag.
  }
}

/** The saved original defaults, or null when there are none or they cannot be read. */
export async function refreshOriginalDefaults(): Promise<OriginalDefaultsInfo | null> {
  try {
    const info = await getOriginalDefaults();
    originalDefaults.set(info);
    return info;
  } catch (error) {
    console.error('Erro ao ler a predefinição dos atributos originais:', error);
    return null;
  }
}

/**
 * Loads the saved original defaults into the original side; answers whether it did. An
 * automatic load never replaces original attributes that are already there.
 */
export async function loadSavedDefaults(automatic: boolean): Promise<boolean> {
  if (automatic && get(originalAttributes).length > 0) return false;
  if ((await refreshOriginalDefaults()) === null) return false;
  if ((await loadOriginalDefaults(automatic)) === null) return false;
  const [original, types] = await Promise.all([getOriginalAttributes(), getTypeMappings()]);
  originalAttributes.set(original);
  typeMappings.set(types);
  return true;
}

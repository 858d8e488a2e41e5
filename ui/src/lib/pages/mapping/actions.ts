// What the mapping page's buttons, menu command and rows do to the value mappings. Each change
// sets its undo point before its command, and the undo point stays when the command then
// fails: an undo after a failure finds the state from before the attempt, never something older.

import { get } from 'svelte/store';
import {
  applyRegenerateValueMappings,
  clearValueMappings,
  generateValueMappings,
  previewRegenerateValueMappings,
  updateValueMapping,
} from '$lib/api/commands';
import type { MappingDiff, ValueMapping } from '$lib/api/records';
import { translate } from '$lib/i18n';
import {
  errorToast,
  notifications,
  propertiesCount,
  saveCheckpoint,
  undo,
  valueMappingSelectedType,
  valueMappings,
  whileLoading,
} from '$lib/stores';
import { pendingCount, withStoredValue } from './rules';

/** Generating needs properties: without them the page says so and changes nothing. */
function haveProperties(): boolean {
  if (get(propertiesCount) > 0) return true;
  notifications.warning(translate('valueMapping.noPropertiesToMap'));
  return false;
}

function warnPending(list: readonly ValueMapping[]): void {
  const count = pendingCount(list);
  if (count > 0) notifications.warning(translate('valueMapping.pendingWarning', { count }));
}

export async function generateMappings(): Promise<void> {
  if (!haveProperties()) return;
  await saveCheckpoint('history.generateMappings');
  await whileLoading(async () => {
    try {
      const list = await generateValueMappings();
      valueMappings.set(list);
      notifications.success(translate('valueMapping.mappingsGenerated', { count: list.length }));
      warnPending(list);
    } catch (error) {
      errorToast(error);
    }
  });
}

/**
 * The preview of a regeneration, for the dialog; null when there is nothing to show it for
 * (no properties, a failure, or nothing added or orphaned, which a toast says instead).
 */
export async function previewRegeneration(): Promise<MappingDiff<ValueMapping> | null> {
  if (!haveProperties()) return null;
  let diff: MappingDiff<ValueMapping>;
  try {
    diff = await whileLoading(previewRegenerateValueMappings);
  } catch (error) {
    errorToast(error);
    return null;
  }
  if (diff.added.length === 0 && diff.orphaned.length === 0) {
    notifications.info(translate('mappingDiff.noChanges'));
    return null;
  }
  return diff;
}

export async function applyRegeneration(removeOrphans: boolean): Promise<void> {
  await saveCheckpoint('history.regenerateMappings');
  await whileLoading(async () => {
    try {
      const list = await applyRegenerateValueMappings(removeOrphans);
      valueMappings.set(list);
      notifications.success(translate('valueMapping.mappingsRegenerated', { count: list.length }));
      warnPending(list);
    } catch (error) {
      errorToast(error);
    }
  });
}

/**
 * Stores a new value for one mapping; answers whether it was stored. A refusal (a value the
 * type does not take) is shown, and the row shows the stored value again.
 */
export async function editMapping(id: string, valorNovo: string): Promise<boolean> {
  await saveCheckpoint('history.editMapping');
  try {
    await updateValueMapping(id, valorNovo);
  } catch (error) {
    errorToast(error);
    return false;
  }
  valueMappings.update((list) => withStoredValue(list, id, valorNovo));
  return true;
}

export async function clearMappings(): Promise<void> {
  await saveCheckpoint('history.clearMappings');
  try {
    await clearValueMappings();
  } catch (error) {
    errorToast(error);
    return;
  }
  valueMappings.set([]);
  valueMappingSelectedType.set('');
  notifications.undoable(translate('valueMapping.mappingsCleared'), translate('history.undo'), () =>
    undo().catch((error) => errorToast(error)),
  );
}

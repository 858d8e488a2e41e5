// The application's commands, one function each, named after the command in camelCase. Each
// builds the command's argument object (camelCase keys, in the order the native side reads
// them) and returns the native answer unchanged; a failure arrives as a rejected promise that
// carries the failure text.

import { invoke, openDialog, saveDialog } from './host';
import { translate } from '../i18n';
import type {
  Attribute,
  AttributeExportPlan,
  AttributeFile,
  AttributeKind,
  AttributeRevision,
  AttributeRevisionResult,
  ComparisonStats,
  ConsistencyReport,
  ExportScope,
  FavoriteApplyResult,
  FavoriteFile,
  FavoritePreview,
  FieldDescriptor,
  GranularReplacement,
  GranularSummary,
  HistoryState,
  ImportPaths,
  ImportReport,
  MappingDiff,
  OriginalDefaultsInfo,
  Paginated,
  PenRevision,
  PenRevisionResult,
  PenTableInfo,
  ProcessingStats,
  Property,
  ResolvedPropertyRow,
  SearchResult,
  TypeMapping,
  ValueMapping,
} from './records';

// ---- Project, history and menu ----------------------------------------------------------

export function takeOpenFiles(): Promise<string[]> {
  return invoke('take_open_files', {});
}

export function hasUnsavedChanges(): Promise<boolean> {
  return invoke('has_unsaved_changes', {});
}

export function clearAllData(): Promise<null> {
  return invoke('clear_all_data', {});
}

export function getProjectPath(): Promise<string | null> {
  return invoke('get_project_path', {});
}

export function getImportPaths(): Promise<ImportPaths> {
  return invoke('get_import_paths', {});
}

export function checkpoint(label: string): Promise<HistoryState> {
  return invoke('checkpoint', { label });
}

export function undoEdit(): Promise<HistoryState> {
  return invoke('undo_edit', {});
}

export function redoEdit(): Promise<HistoryState> {
  return invoke('redo_edit', {});
}

export function getHistoryState(): Promise<HistoryState> {
  return invoke('get_history_state', {});
}

export function newProject(): Promise<null> {
  return invoke('new_project', {});
}

export function openProject(path: string): Promise<null> {
  return invoke('open_project', { path });
}

export function saveProject(path: string | null = null): Promise<string> {
  return invoke('save_project', { path: path ?? null });
}

export function saveProjectAs(path: string): Promise<null> {
  return invoke('save_project_as', { path });
}

export function rebuildMenu(locale: string | null = null): Promise<null> {
  return invoke('rebuild_menu', { locale: locale ?? null });
}

export function setEditMenu(undo: string | null, redo: string | null): Promise<null> {
  return invoke('set_edit_menu', { undo, redo });
}

export function setSidebarMenu(visible: boolean): Promise<null> {
  return invoke('set_sidebar_menu', { visible });
}

export function setHelpMenu(visible: boolean): Promise<null> {
  return invoke('set_help_menu', { visible });
}

export function getRecentProjects(): Promise<string[]> {
  return invoke('get_recent_projects', {});
}

export function removeRecentProject(path: string): Promise<string[]> {
  return invoke('remove_recent_project', { path });
}

export function clearRecentProjects(): Promise<null> {
  return invoke('clear_recent_projects', {});
}

/** Never fails: an error report that cannot be delivered is dropped. */
export async function logFrontendError(message: string): Promise<void> {
  try {
    await invoke('log_frontend_error', { message });
  } catch {
    // Nothing to report it to.
  }
}

// ---- Attributes and saved original defaults ---------------------------------------------

export function loadAttributes(path: string, isOriginal: boolean): Promise<ImportReport> {
  return invoke('load_attributes', { path, isOriginal });
}

export function getPenTables(isOriginal: boolean): Promise<PenTableInfo[]> {
  return invoke('get_pen_tables', { isOriginal });
}

export function selectPenTable(isOriginal: boolean, index: number): Promise<ImportReport> {
  return invoke('select_pen_table', { isOriginal, index });
}

export function saveOriginalDefaults(): Promise<OriginalDefaultsInfo> {
  return invoke('save_original_defaults', {});
}

export function loadOriginalDefaults(automatic: boolean): Promise<ImportReport | null> {
  return invoke('load_original_defaults', { automatic });
}

export function getOriginalDefaults(): Promise<OriginalDefaultsInfo | null> {
  return invoke('get_original_defaults', {});
}

export function clearOriginalDefaults(): Promise<null> {
  return invoke('clear_original_defaults', {});
}

export function getAttributeFile(isOriginal: boolean): Promise<AttributeFile | null> {
  return invoke('get_attribute_file', { isOriginal });
}

export function getOriginalAttributes(): Promise<Attribute[]> {
  return invoke('get_original_attributes', {});
}

export function getNewAttributes(): Promise<Attribute[]> {
  return invoke('get_new_attributes', {});
}

export function getAttributesByType(attrType: string, isOriginal: boolean): Promise<Attribute[]> {
  return invoke('get_attributes_by_type', { attrType, isOriginal });
}

export function getAttributeTypes(): Promise<string[]> {
  return invoke('get_attribute_types', {});
}

export function clearAttributes(): Promise<null> {
  return invoke('clear_attributes', {});
}

export function restartFromAttributes(): Promise<null> {
  return invoke('restart_from_attributes', {});
}

export function getAttributesCount(): Promise<[number, number]> {
  return invoke('get_attributes_count', {});
}

// ---- Revisions and attribute export -----------------------------------------------------

export function getPenRevision(): Promise<PenRevision> {
  return invoke('get_pen_revision', {});
}

export function setPenRevision(revision: PenRevision): Promise<PenRevisionResult> {
  return invoke('set_pen_revision', { revision });
}

export function getAttributeRevision(): Promise<AttributeRevision> {
  return invoke('get_attribute_revision', {});
}

export function setAttributeRevision(revision: AttributeRevision): Promise<AttributeRevisionResult> {
  return invoke('set_attribute_revision', { revision });
}

export function getRevisionPropagation(): Promise<boolean> {
  return invoke('get_revision_propagation', {});
}

export function setRevisionPropagation(enabled: boolean): Promise<null> {
  return invoke('set_revision_propagation', { enabled });
}

export function getAttributeFields(
  kind: AttributeKind,
  original: number | null,
  createdId: string | null,
): Promise<FieldDescriptor[]> {
  return invoke('get_attribute_fields', { kind, original, createdId });
}

export function previewAttributeExport(scope: ExportScope = 'changes'): Promise<AttributeExportPlan> {
  return invoke('preview_attribute_export', { scope });
}

export function exportAttributeXml(
  path: string,
  scope: ExportScope = 'changes',
  zoneStamps: Record<string, string> = {},
): Promise<AttributeExportPlan> {
  return invoke('export_attribute_xml', { path, scope, zoneStamps });
}

// ---- Properties, mappings, search, favourites, processing and consistency ---------------

export function loadProperties(path: string): Promise<number> {
  return invoke('load_properties', { path });
}

export function getProperties(): Promise<Property[]> {
  return invoke('get_properties', {});
}

export function getPropertiesPaginated(
  offset: number,
  limit: number,
  typeFilter: string | null,
): Promise<Paginated<Property>> {
  return invoke('get_properties_paginated', { offset, limit, typeFilter });
}

export function getPropertyTypes(): Promise<string[]> {
  return invoke('get_property_types', {});
}

export function getPropertiesCount(): Promise<[number, number]> {
  return invoke('get_properties_count', {});
}

export function clearProperties(): Promise<null> {
  return invoke('clear_properties', {});
}

export function getPropertiesFilePath(): Promise<string | null> {
  return invoke('get_properties_file_path', {});
}

export function generateTypeMappings(): Promise<TypeMapping[]> {
  return invoke('generate_type_mappings', {});
}

export function getTypeMappings(): Promise<TypeMapping[]> {
  return invoke('get_type_mappings', {});
}

export function updateTypeMapping(id: string, attributeType: string): Promise<null> {
  return invoke('update_type_mapping', { id, attributeType });
}

export function clearTypeMappings(): Promise<null> {
  return invoke('clear_type_mappings', {});
}

export function previewRegenerateTypeMappings(): Promise<MappingDiff<TypeMapping>> {
  return invoke('preview_regenerate_type_mappings', {});
}

export function applyRegenerateTypeMappings(removeOrphans: boolean): Promise<TypeMapping[]> {
  return invoke('apply_regenerate_type_mappings', { removeOrphans });
}

export function generateValueMappings(): Promise<ValueMapping[]> {
  return invoke('generate_value_mappings', {});
}

export function getValueMappings(): Promise<ValueMapping[]> {
  return invoke('get_value_mappings', {});
}

export function getValueMappingsByType(tipoPropriedade: string): Promise<ValueMapping[]> {
  return invoke('get_value_mappings_by_type', { tipoPropriedade });
}

export function getValueMappingTypes(): Promise<string[]> {
  return invoke('get_value_mapping_types', {});
}

export function updateValueMapping(id: string, valorNovo: string): Promise<null> {
  return invoke('update_value_mapping', { id, valorNovo });
}

export function clearValueMappings(): Promise<null> {
  return invoke('clear_value_mappings', {});
}

export function previewRegenerateValueMappings(): Promise<MappingDiff<ValueMapping>> {
  return invoke('preview_regenerate_value_mappings', {});
}

export function applyRegenerateValueMappings(removeOrphans: boolean): Promise<ValueMapping[]> {
  return invoke('apply_regenerate_value_mappings', { removeOrphans });
}

export function searchProperties(
  pattern: string,
  mode: string,
  caseSensitive: boolean,
  typeFilter: string | null,
): Promise<SearchResult[]> {
  return invoke('search_properties', { pattern, mode, caseSensitive, typeFilter });
}

export function searchPropertiesPaginated(
  pattern: string,
  mode: string,
  caseSensitive: boolean,
  typeFilter: string | null,
  offset: number,
  limit: number,
): Promise<Paginated<SearchResult>> {
  return invoke('search_properties_paginated', {
    pattern,
    mode,
    caseSensitive,
    typeFilter,
    offset,
    limit,
  });
}

export function getSearchResults(): Promise<SearchResult[]> {
  return invoke('get_search_results', {});
}

export function clearSearchResults(): Promise<null> {
  return invoke('clear_search_results', {});
}

export function replaceValues(indices: number[], newValue: string): Promise<number> {
  return invoke('replace_values', { indices, newValue });
}

export function searchAndReplace(
  pattern: string,
  mode: string,
  caseSensitive: boolean,
  typeFilter: string | null,
  newValue: string,
): Promise<number> {
  return invoke('search_and_replace', { pattern, mode, caseSensitive, typeFilter, newValue });
}

export function resolvePropertyValue(meaning: string, propType: string): Promise<string> {
  return invoke('resolve_property_value', { meaning, propType });
}

export function getPropertiesWithResolvedValues(
  offset: number,
  limit: number,
  typeFilter: string | null,
): Promise<Paginated<ResolvedPropertyRow>> {
  return invoke('get_properties_with_resolved_values', { offset, limit, typeFilter });
}

export function scanFavoritesFolder(folderPath: string): Promise<FavoriteFile[]> {
  return invoke('scan_favorites_folder_cmd', { folderPath });
}

export function previewFavoriteImport(favoritePath: string): Promise<FavoritePreview> {
  return invoke('preview_favorite_import', { favoritePath });
}

export function applyFavoriteImport(favoritePath: string): Promise<number> {
  return invoke('apply_favorite_import', { favoritePath });
}

export function applyMultipleFavorites(favoritePaths: string[]): Promise<FavoriteApplyResult[]> {
  return invoke('apply_multiple_favorites', { favoritePaths });
}

export function getGranularReplacements(): Promise<GranularReplacement[]> {
  return invoke('get_granular_replacements', {});
}

export function clearGranularReplacements(): Promise<null> {
  return invoke('clear_granular_replacements', {});
}

export function saveGranularReplacements(filePath: string): Promise<null> {
  return invoke('save_granular_replacements', { filePath });
}

export function loadGranularReplacements(filePath: string, mode: string | null = 'merge'): Promise<number> {
  return invoke('load_granular_replacements', { filePath, mode: mode ?? 'merge' });
}

export function getGranularReplacementsCount(): Promise<number> {
  return invoke('get_granular_replacements_count', {});
}

export function clearGranularReplacementsBySource(source: string): Promise<number> {
  return invoke('clear_granular_replacements_by_source', { source });
}

export function getGranularSummary(): Promise<GranularSummary> {
  return invoke('get_granular_summary', {});
}

export function removeGranularReplacement(
  meaning: string,
  propertyType: string,
  source: string,
): Promise<boolean> {
  return invoke('remove_granular_replacement', { meaning, propertyType, source });
}

export function getComparisonStats(): Promise<ComparisonStats> {
  return invoke('get_comparison_stats', {});
}

export function saveProcessedProperties(path: string): Promise<number> {
  return invoke('save_processed_properties', { path });
}

export function getProcessingStats(): Promise<ProcessingStats | null> {
  return invoke('get_processing_stats', {});
}

export function processMappings(): Promise<ProcessingStats> {
  return invoke('process_mappings', {});
}

export function validateStateConsistency(): Promise<ConsistencyReport> {
  return invoke('validate_state_consistency', {});
}

export function cleanupOrphanedState(): Promise<ConsistencyReport> {
  return invoke('cleanup_orphaned_state', {});
}

// ---- File dialogs ------------------------------------------------------------------------
//
// Each answers the chosen path, or null when the user cancels.

function onePath(answer: string | string[] | null): string | null {
  if (typeof answer === 'string') return answer;
  if (Array.isArray(answer) && typeof answer[0] === 'string') return answer[0];
  return null;
}

// A dialog gets a default path only when there is one.
function withDefaultPath<T extends object>(options: T, defaultPath?: string | null): T {
  return defaultPath ? { ...options, defaultPath } : options;
}

function jsonFilter() {
  return { name: translate('common.jsonFiles'), extensions: ['json'] };
}

export async function openAttributesFile(
  filterName: string,
  defaultPath?: string | null,
): Promise<string | null> {
  const filters = [{ name: filterName, extensions: ['xml'] }];
  return onePath(await openDialog(withDefaultPath({ multiple: false, filters }, defaultPath)));
}

export async function saveAttributesXmlFile(
  filterName: string,
  defaultPath?: string | null,
): Promise<string | null> {
  const filters = [{ name: filterName, extensions: ['xml'] }];
  return onePath(await saveDialog(withDefaultPath({ filters }, defaultPath)));
}

export async function openJsonFile(defaultPath?: string | null): Promise<string | null> {
  const filters = [jsonFilter()];
  return onePath(await openDialog(withDefaultPath({ multiple: false, filters }, defaultPath)));
}

export async function saveJsonFile(defaultPath?: string | null): Promise<string | null> {
  const filters = [jsonFilter()];
  return onePath(await saveDialog(withDefaultPath({ filters }, defaultPath)));
}

export async function openFavoritesFolder(defaultPath?: string | null): Promise<string | null> {
  return onePath(await openDialog(withDefaultPath({ directory: true, multiple: false }, defaultPath)));
}

export async function openDelvaFile(filterName: string): Promise<string | null> {
  const filters = [{ name: filterName, extensions: ['delva'] }];
  return onePath(await openDialog({ multiple: false, filters }));
}

export async function saveDelvaFile(filterName: string, defaultPath?: string | null): Promise<string | null> {
  const filters = [{ name: filterName, extensions: ['delva'] }];
  return onePath(await saveDialog(withDefaultPath({ filters }, defaultPath)));
}

import { afterEach, describe, expect, it } from 'vitest';
import * as commands from './commands';
import { setTransport, type InvokeArgs, type Transport } from './host';
import { setLocale } from '../i18n';

type Commands = typeof commands;

interface Call {
  name: string;
  args: InvokeArgs | undefined;
}

// Stands in for the native side: records every call and answers from a table.
function fakeHost(answer: (call: Call) => unknown = () => null) {
  const calls: Call[] = [];
  const transport: Transport = {
    kind: 'web',
    inHost: true,
    invoke(name, args) {
      const call = { name, args };
      calls.push(call);
      try {
        return Promise.resolve(answer(call));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen: () => () => {},
  };
  setTransport(transport);
  return calls;
}

afterEach(() => {
  setTransport(null);
  setLocale('pt');
});

// Every command of the native side with its argument keys, in the order the native side reads
// them. The sample values are arbitrary; what matters is that each lands under its own key.
const everyCommand: [string, (c: Commands) => Promise<unknown>, Record<string, unknown>][] = [
  ['take_open_files', (c) => c.takeOpenFiles(), {}],
  ['has_unsaved_changes', (c) => c.hasUnsavedChanges(), {}],
  ['clear_all_data', (c) => c.clearAllData(), {}],
  ['get_project_path', (c) => c.getProjectPath(), {}],
  ['get_import_paths', (c) => c.getImportPaths(), {}],
  ['checkpoint', (c) => c.checkpoint('label-value'), { label: 'label-value' }],
  ['undo_edit', (c) => c.undoEdit(), {}],
  ['redo_edit', (c) => c.redoEdit(), {}],
  ['get_history_state', (c) => c.getHistoryState(), {}],
  ['new_project', (c) => c.newProject(), {}],
  ['open_project', (c) => c.openProject('path-value'), { path: 'path-value' }],
  ['save_project', (c) => c.saveProject('path-value'), { path: 'path-value' }],
  ['save_project_as', (c) => c.saveProjectAs('path-value'), { path: 'path-value' }],
  ['rebuild_menu', (c) => c.rebuildMenu('locale-value'), { locale: 'locale-value' }],
  [
    'set_edit_menu',
    (c) => c.setEditMenu('undo-value', 'redo-value'),
    { undo: 'undo-value', redo: 'redo-value' },
  ],
  ['set_sidebar_menu', (c) => c.setSidebarMenu(true), { visible: true }],
  ['set_help_menu', (c) => c.setHelpMenu(true), { visible: true }],
  ['get_recent_projects', (c) => c.getRecentProjects(), {}],
  ['remove_recent_project', (c) => c.removeRecentProject('path-value'), { path: 'path-value' }],
  ['clear_recent_projects', (c) => c.clearRecentProjects(), {}],
  ['log_frontend_error', (c) => c.logFrontendError('message-value'), { message: 'message-value' }],
  [
    'load_attributes',
    (c) => c.loadAttributes('path-value', false),
    { path: 'path-value', isOriginal: false },
  ],
  ['get_pen_tables', (c) => c.getPenTables(true), { isOriginal: true }],
  ['select_pen_table', (c) => c.selectPenTable(true, 11), { isOriginal: true, index: 11 }],
  ['save_original_defaults', (c) => c.saveOriginalDefaults(), {}],
  ['load_original_defaults', (c) => c.loadOriginalDefaults(true), { automatic: true }],
  ['get_original_defaults', (c) => c.getOriginalDefaults(), {}],
  ['clear_original_defaults', (c) => c.clearOriginalDefaults(), {}],
  ['get_attribute_file', (c) => c.getAttributeFile(true), { isOriginal: true }],
  ['get_original_attributes', (c) => c.getOriginalAttributes(), {}],
  ['get_new_attributes', (c) => c.getNewAttributes(), {}],
  [
    'get_attributes_by_type',
    (c) => c.getAttributesByType('attrType-value', false),
    { attrType: 'attrType-value', isOriginal: false },
  ],
  ['get_attribute_types', (c) => c.getAttributeTypes(), {}],
  ['clear_attributes', (c) => c.clearAttributes(), {}],
  ['restart_from_attributes', (c) => c.restartFromAttributes(), {}],
  ['get_attributes_count', (c) => c.getAttributesCount(), {}],
  ['get_pen_revision', (c) => c.getPenRevision(), {}],
  [
    'set_pen_revision',
    (c) => c.setPenRevision({ slots: [], edits: [] }),
    { revision: { slots: [], edits: [] } },
  ],
  ['get_attribute_revision', (c) => c.getAttributeRevision(), {}],
  [
    'set_attribute_revision',
    (c) => c.setAttributeRevision({ edits: [], fields: [], created: [] }),
    { revision: { edits: [], fields: [], created: [] } },
  ],
  ['get_revision_propagation', (c) => c.getRevisionPropagation(), {}],
  ['set_revision_propagation', (c) => c.setRevisionPropagation(true), { enabled: true }],
  [
    'get_attribute_fields',
    (c) => c.getAttributeFields('Layers', 11, 'createdId-value'),
    { kind: 'Layers', original: 11, createdId: 'createdId-value' },
  ],
  ['preview_attribute_export', (c) => c.previewAttributeExport('all'), { scope: 'all' }],
  [
    'export_attribute_xml',
    (c) => c.exportAttributeXml('path-value', 'all', { '3': 'stamp.gsm' }),
    { path: 'path-value', scope: 'all', zoneStamps: { '3': 'stamp.gsm' } },
  ],
  ['load_properties', (c) => c.loadProperties('path-value'), { path: 'path-value' }],
  ['get_properties', (c) => c.getProperties(), {}],
  [
    'get_properties_paginated',
    (c) => c.getPropertiesPaginated(10, 11, 'typeFilter-value'),
    { offset: 10, limit: 11, typeFilter: 'typeFilter-value' },
  ],
  ['get_property_types', (c) => c.getPropertyTypes(), {}],
  ['get_properties_count', (c) => c.getPropertiesCount(), {}],
  ['clear_properties', (c) => c.clearProperties(), {}],
  ['get_properties_file_path', (c) => c.getPropertiesFilePath(), {}],
  ['generate_type_mappings', (c) => c.generateTypeMappings(), {}],
  ['get_type_mappings', (c) => c.getTypeMappings(), {}],
  [
    'update_type_mapping',
    (c) => c.updateTypeMapping('id-value', 'attributeType-value'),
    { id: 'id-value', attributeType: 'attributeType-value' },
  ],
  ['clear_type_mappings', (c) => c.clearTypeMappings(), {}],
  ['preview_regenerate_type_mappings', (c) => c.previewRegenerateTypeMappings(), {}],
  ['apply_regenerate_type_mappings', (c) => c.applyRegenerateTypeMappings(true), { removeOrphans: true }],
  ['generate_value_mappings', (c) => c.generateValueMappings(), {}],
  ['get_value_mappings', (c) => c.getValueMappings(), {}],
  [
    'get_value_mappings_by_type',
    (c) => c.getValueMappingsByType('tipoPropriedade-value'),
    { tipoPropriedade: 'tipoPropriedade-value' },
  ],
  ['get_value_mapping_types', (c) => c.getValueMappingTypes(), {}],
  [
    'update_value_mapping',
    (c) => c.updateValueMapping('id-value', 'valorNovo-value'),
    { id: 'id-value', valorNovo: 'valorNovo-value' },
  ],
  ['clear_value_mappings', (c) => c.clearValueMappings(), {}],
  ['preview_regenerate_value_mappings', (c) => c.previewRegenerateValueMappings(), {}],
  ['apply_regenerate_value_mappings', (c) => c.applyRegenerateValueMappings(true), { removeOrphans: true }],
  [
    'search_properties',
    (c) => c.searchProperties('pattern-value', 'mode-value', true, 'typeFilter-value'),
    { pattern: 'pattern-value', mode: 'mode-value', caseSensitive: true, typeFilter: 'typeFilter-value' },
  ],
  [
    'search_properties_paginated',
    (c) => c.searchPropertiesPaginated('pattern-value', 'mode-value', true, 'typeFilter-value', 14, 15),
    {
      pattern: 'pattern-value',
      mode: 'mode-value',
      caseSensitive: true,
      typeFilter: 'typeFilter-value',
      offset: 14,
      limit: 15,
    },
  ],
  ['get_search_results', (c) => c.getSearchResults(), {}],
  ['clear_search_results', (c) => c.clearSearchResults(), {}],
  [
    'replace_values',
    (c) => c.replaceValues([3, 1], 'newValue-value'),
    { indices: [3, 1], newValue: 'newValue-value' },
  ],
  [
    'search_and_replace',
    (c) => c.searchAndReplace('pattern-value', 'mode-value', true, 'typeFilter-value', 'newValue-value'),
    {
      pattern: 'pattern-value',
      mode: 'mode-value',
      caseSensitive: true,
      typeFilter: 'typeFilter-value',
      newValue: 'newValue-value',
    },
  ],
  [
    'resolve_property_value',
    (c) => c.resolvePropertyValue('meaning-value', 'propType-value'),
    { meaning: 'meaning-value', propType: 'propType-value' },
  ],
  [
    'get_properties_with_resolved_values',
    (c) => c.getPropertiesWithResolvedValues(10, 11, 'typeFilter-value'),
    { offset: 10, limit: 11, typeFilter: 'typeFilter-value' },
  ],
  [
    'scan_favorites_folder_cmd',
    (c) => c.scanFavoritesFolder('folderPath-value'),
    { folderPath: 'folderPath-value' },
  ],
  [
    'preview_favorite_import',
    (c) => c.previewFavoriteImport('favoritePath-value'),
    { favoritePath: 'favoritePath-value' },
  ],
  [
    'apply_favorite_import',
    (c) => c.applyFavoriteImport('favoritePath-value'),
    { favoritePath: 'favoritePath-value' },
  ],
  [
    'apply_multiple_favorites',
    (c) => c.applyMultipleFavorites(['p1', 'p2']),
    { favoritePaths: ['p1', 'p2'] },
  ],
  ['get_granular_replacements', (c) => c.getGranularReplacements(), {}],
  ['clear_granular_replacements', (c) => c.clearGranularReplacements(), {}],
  [
    'save_granular_replacements',
    (c) => c.saveGranularReplacements('filePath-value'),
    { filePath: 'filePath-value' },
  ],
  [
    'load_granular_replacements',
    (c) => c.loadGranularReplacements('filePath-value', 'mode-value'),
    { filePath: 'filePath-value', mode: 'mode-value' },
  ],
  ['get_granular_replacements_count', (c) => c.getGranularReplacementsCount(), {}],
  [
    'clear_granular_replacements_by_source',
    (c) => c.clearGranularReplacementsBySource('source-value'),
    { source: 'source-value' },
  ],
  ['get_granular_summary', (c) => c.getGranularSummary(), {}],
  [
    'remove_granular_replacement',
    (c) => c.removeGranularReplacement('meaning-value', 'propertyType-value', 'source-value'),
    { meaning: 'meaning-value', propertyType: 'propertyType-value', source: 'source-value' },
  ],
  ['get_comparison_stats', (c) => c.getComparisonStats(), {}],
  ['save_processed_properties', (c) => c.saveProcessedProperties('path-value'), { path: 'path-value' }],
  ['get_processing_stats', (c) => c.getProcessingStats(), {}],
  ['process_mappings', (c) => c.processMappings(), {}],
  ['validate_state_consistency', (c) => c.validateStateConsistency(), {}],
  ['cleanup_orphaned_state', (c) => c.cleanupOrphanedState(), {}],
];

describe('command module', () => {
  it('has one function for each of the 92 commands', () => {
    expect(new Set(everyCommand.map(([name]) => name)).size).toBe(92);
  });

  it.each(everyCommand)('%s is sent with its argument keys in order', async (name, call, args) => {
    const calls = fakeHost(() => 'answer');
    await expect(call(commands)).resolves.toBe(name === 'log_frontend_error' ? undefined : 'answer');
    expect(calls).toHaveLength(1);
    expect(calls[0].name).toBe(name);
    expect(calls[0].args).toEqual(args);
    expect(Object.keys(calls[0].args as object)).toEqual(Object.keys(args));
  });

  const defaults: [string, (c: Commands) => Promise<unknown>, string, Record<string, unknown>][] = [
    [
      'preview export without a scope',
      (c) => c.previewAttributeExport(),
      'preview_attribute_export',
      { scope: 'changes' },
    ],
    [
      'export without scope and stamps',
      (c) => c.exportAttributeXml('/out.xml'),
      'export_attribute_xml',
      { path: '/out.xml', scope: 'changes', zoneStamps: {} },
    ],
    [
      'export with a scope but no stamps',
      (c) => c.exportAttributeXml('/out.xml', 'all'),
      'export_attribute_xml',
      { path: '/out.xml', scope: 'all', zoneStamps: {} },
    ],
    [
      'replacements without a mode',
      (c) => c.loadGranularReplacements('/r.json'),
      'load_granular_replacements',
      { filePath: '/r.json', mode: 'merge' },
    ],
    [
      'replacements with a null mode',
      (c) => c.loadGranularReplacements('/r.json', null),
      'load_granular_replacements',
      { filePath: '/r.json', mode: 'merge' },
    ],
    [
      'replacements with a mode',
      (c) => c.loadGranularReplacements('/r.json', 'replace'),
      'load_granular_replacements',
      { filePath: '/r.json', mode: 'replace' },
    ],
    ['save without a path', (c) => c.saveProject(), 'save_project', { path: null }],
    ['save with an undefined path', (c) => c.saveProject(undefined), 'save_project', { path: null }],
    ['save with a path', (c) => c.saveProject('/p.delva'), 'save_project', { path: '/p.delva' }],
    ['menu without a locale', (c) => c.rebuildMenu(), 'rebuild_menu', { locale: null }],
    ['menu with a locale', (c) => c.rebuildMenu('en'), 'rebuild_menu', { locale: 'en' }],
  ];

  it.each(defaults)('%s sends the defaults', async (_, call, name, args) => {
    const calls = fakeHost();
    await call(commands);
    expect(calls).toEqual([{ name, args }]);
  });

  it('hands a failure text back unchanged as the rejection', async () => {
    fakeHost(() => {
      throw 'Nada para desfazer';
    });
    await expect(commands.undoEdit()).rejects.toBe('Nada para desfazer');
  });

  it('hands the answer back unchanged', async () => {
    fakeHost(() => ['a.delva', 'b.xml']);
    await expect(commands.takeOpenFiles()).resolves.toEqual(['a.delva', 'b.xml']);
  });

  it('resolves logFrontendError even when the native side fails', async () => {
    fakeHost(() => {
      throw 'the log is gone';
    });
    await expect(commands.logFrontendError('boom')).resolves.toBeUndefined();
  });
});

describe('file dialogs', () => {
  const xml = (name: string) => [{ name, extensions: ['xml'] }];
  const delva = (name: string) => [{ name, extensions: ['delva'] }];
  const json = [{ name: 'Ficheiros JSON', extensions: ['json'] }];

  const cases: [string, (c: Commands) => Promise<string | null>, string, Record<string, unknown>][] = [
    [
      'open attributes',
      (c) => c.openAttributesFile('XML', '/lib/a.xml'),
      'host:dialog_open',
      { multiple: false, filters: xml('XML'), defaultPath: '/lib/a.xml' },
    ],
    [
      'open attributes without a path',
      (c) => c.openAttributesFile('XML'),
      'host:dialog_open',
      { multiple: false, filters: xml('XML') },
    ],
    [
      'save attributes',
      (c) => c.saveAttributesXmlFile('XML', '/out/new.xml'),
      'host:dialog_save',
      { filters: xml('XML'), defaultPath: '/out/new.xml' },
    ],
    [
      'open json',
      (c) => c.openJsonFile('/p.json'),
      'host:dialog_open',
      { multiple: false, filters: json, defaultPath: '/p.json' },
    ],
    [
      'open json without a path',
      (c) => c.openJsonFile(),
      'host:dialog_open',
      { multiple: false, filters: json },
    ],
    [
      'save json',
      (c) => c.saveJsonFile('/out.json'),
      'host:dialog_save',
      { filters: json, defaultPath: '/out.json' },
    ],
    [
      'favourites folder',
      (c) => c.openFavoritesFolder('/fav'),
      'host:dialog_open',
      { directory: true, multiple: false, defaultPath: '/fav' },
    ],
    [
      'favourites folder without a path',
      (c) => c.openFavoritesFolder(),
      'host:dialog_open',
      { directory: true, multiple: false },
    ],
    [
      'open project',
      (c) => c.openDelvaFile('Projeto Delva'),
      'host:dialog_open',
      { multiple: false, filters: delva('Projeto Delva') },
    ],
    [
      'save project',
      (c) => c.saveDelvaFile('Projeto Delva', '/p.delva'),
      'host:dialog_save',
      { filters: delva('Projeto Delva'), defaultPath: '/p.delva' },
    ],
  ];

  it.each(cases)('%s asks the native dialog with its filter', async (_, call, name, args) => {
    const calls = fakeHost(() => '/chosen');
    await expect(call(commands)).resolves.toBe('/chosen');
    expect(calls).toHaveLength(1);
    expect(calls[0].name).toBe(name);
    // JSON drops undefined members, so compare what crosses the bridge.
    expect(JSON.parse(JSON.stringify(calls[0].args))).toEqual(args);
  });

  it.each(cases)('%s answers null when the user cancels', async (_, call) => {
    fakeHost(() => null);
    await expect(call(commands)).resolves.toBeNull();
  });

  it('names the JSON filter in the current language', async () => {
    setLocale('en');
    const calls = fakeHost(() => null);
    await commands.saveJsonFile('/x.json');
    expect((calls[0].args as { filters: unknown }).filters).toEqual([
      { name: 'JSON files', extensions: ['json'] },
    ]);
  });
});

#pragma once

// THE TABLE OF THE STATE'S PARTS, in the lock order. Everything that goes over the parts
// iterates it: the lock ranks and their names (lock_order.hpp), the start values, the history
// snapshot and what restoring one does, reset, and the test of the declaration order.
// Adding a part takes its declaration in AppState and one row here.
//
//   X(name, value type, member of AppState, role, start value)
//
// Roles: `undoable`, held by a history snapshot and put back by undo and redo; `derived`,
// emptied (back to its start value) when a snapshot is restored; `kept`, left alone by
// undo and redo. Reset puts every part back to its start value. A start value of nullptr is
// none (the parts whose value is optional).
//
// Only the preprocessor reads this file: the types and start values mean something only
// where the table is expanded (state/app_state.hpp and .cpp).

#define DELVA_STATE_PARTS(X)                                                                                 \
    X(original_attributes, std::vector<Attribute>, original_side.attributes, undoable,                      \
      shared_value<std::vector<Attribute>>())                                                                \
    X(original_attribute_file, AttributeFile, original_side.file, undoable, nullptr)                         \
    X(original_pen_table, std::uint32_t, original_side.pen_table, undoable, nullptr)                         \
    X(original_attributes_path, std::string, original_side.path, undoable, nullptr)                          \
    X(new_attributes, std::vector<Attribute>, new_side.attributes, undoable, shared_value<std::vector<Attribute>>()) \
    X(new_attribute_file, AttributeFile, new_side.file, undoable, nullptr)                                   \
    X(new_pen_table, std::uint32_t, new_side.pen_table, undoable, nullptr)                                   \
    X(new_attributes_path, std::string, new_side.path, undoable, nullptr)                                    \
    X(pen_revision, PenRevision, pen_revision, undoable, shared_value<PenRevision>())                        \
    X(attribute_revision, AttributeRevision, attribute_revision, undoable, shared_value<AttributeRevision>()) \
    X(properties, std::vector<Property>, properties, undoable, shared_value<std::vector<Property>>())         \
    X(meaning_index_cache, MeaningIndex, meaning_index_cache, derived, nullptr)                              \
    X(type_mappings, std::vector<TypeMapping>, type_mappings, undoable, shared_value(default_type_mappings())) \
    X(value_mappings, std::vector<ValueMapping>, value_mappings, undoable, shared_value<std::vector<ValueMapping>>()) \
    X(granular_replacements, std::vector<GranularReplacement>, granular_replacements, undoable,             \
      shared_value<std::vector<GranularReplacement>>())                                                      \
    X(applied_favorites, std::vector<std::string>, applied_favorites, undoable,                             \
      shared_value<std::vector<std::string>>())                                                              \
    X(properties_file_path, std::string, properties_file_path, undoable, nullptr)                            \
    X(favorites_folder_path, std::string, favorites_folder_path, kept, nullptr)                              \
    X(project_path, std::string, project_path, kept, nullptr)                                                \
    X(propagate_revision, bool, propagate_revision, kept, shared_value(true))                                \
    X(last_search, LastSearch, last_search, kept, shared_value<LastSearch>())                                \
    X(search_results, std::vector<SearchResult>, search_results, derived, shared_value<std::vector<SearchResult>>()) \
    X(processing_stats, ProcessingStats, processing_stats, derived, nullptr)

// The mechanism parts, after all of the above: changed only through state/history.hpp.
#define DELVA_MECHANISM_PARTS(X) X(history_stacks) X(fingerprint_log) X(dirty_listener) X(dirty)

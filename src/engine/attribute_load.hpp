#pragma once

// Loading attribute files into the state: reading and checking a file, the operations of the
// attribute commands, and the steps that every load shares (a file the user chose, the saved
// original defaults, another pen set): storing the file as one side, reporting what changed
// against what the side showed before and merging the rebuilt rows, and refreshing the type
// mappings.
//
// A load is all or nothing for failures: everything that can fail (reading, the UTF-8 and
// format checks, parsing) happens before the state is touched; the steps that follow take
// the caller's Mutation and cannot fail.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/attribute_list.hpp"
#include "models/attribute.hpp"
#include "models/import_report.hpp"
#include "parsers/attribute_file.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace delva {

// --- Whole operations (the bodies of the attribute commands) ---------------------------

// The largest attribute file a load reads; real exports stay far below it, and reading and
// parsing take a few times a file's size in memory.
inline constexpr std::uint64_t kMaxAttributeFileBytes = std::uint64_t{1} << 30;

// The file at `path` read and parsed, nothing else touched. Failures: "Erro ao ler {}: {}"
// (also for text that is not UTF-8, for what is not a regular file and for a file larger
// than kMaxAttributeFileBytes), the refusal of anything that does not start with '<'
// (TXT exports), and the reader's AppError text.
Result<std::shared_ptr<const AttributeFile>, std::string> read_attribute_xml_file(const std::string& path);

// The step of load_attributes after the file is read: follows a reloaded new file, installs
// it, reports, refreshes the type mappings and remembers the path.
ImportReport install_loaded_attributes(AppState& state, Mutation& m, std::shared_ptr<const AttributeFile> file,
                                       const std::string& path, AttributeSide side);

// select_pen_table: shows another pen table of a side's file. Failures (checked before
// anything changes): "Não há XML de atributos carregado deste lado", "Tabela de canetas {}
// não existe no XML".
Result<ImportReport, std::string> select_pen_table(AppState& state, Mutation& m, AttributeSide side,
                                                   std::uint32_t index);

// Drops the revisions, value mappings, granular replacements, applied favourites and the
// processing statistics, shows the new file unrevised, and marks the state dirty.
void restart_from_attributes(AppState& state, Mutation& m);

// Drops both lists, files and pen-table selections and both revisions; the unsaved flag stays.
void clear_attributes(AppState& state, Mutation& m);

// --- Shared steps -------------------------------------------------------------------------

// The side's list built from `file` for a pen table: on the new side from the file with the
// state's revisions applied.
std::vector<Attribute> build_side_list(const AppState& state, AttributeSide side,
                                       const std::shared_ptr<const AttributeFile>& file,
                                       std::optional<std::uint32_t> pen_table);

// Stores `file` as the side's file and the side's pen table (the remembered one when the file
// has it, else its first), and returns the side's rebuilt list for the caller to report and
// merge; the list itself is not stored here.
std::vector<Attribute> install_attribute_file(AppState& state, Mutation& m, std::shared_ptr<const AttributeFile> file,
                                              AttributeSide side);

// Compares `rows` with the side's stored rows of the same types, merges them into the list,
// marks the state dirty and checks for orphans. The four reload counters stay 0.
ImportReport post_load_report(AppState& state, Mutation& m, std::vector<Attribute> rows, AttributeSide side);

// With properties loaded, the type mappings refreshed against them; else nothing changes.
void regenerate_type_mappings_after_load(AppState& state, Mutation& m);

// Rebuilds the new side's rows from its revised file for its selected pen table and merges
// them into the new list; nothing happens without a new file.
void refresh_new_attribute_list(AppState& state, Mutation& m);

}  // namespace delva

#pragma once

// The attribute commands: the two sides' attribute lists, their pen tables and files, loading
// attribute files with the import report, the choice of a pen set, restarting from the loaded
// files and clearing them. The work itself is in engine/attribute_load.hpp.

#include <cstdint>
#include <string>

#include "commands/command_frame.hpp"
#include "engine/attribute_list.hpp"
#include "models/import_report.hpp"
#include "util/result.hpp"

namespace delva {

struct AppState;

// load_attributes: reads and checks the file with no lock held, then installs it under the
// mutation mutex (also what the benchmarks load a library with).
Result<ImportReport, std::string> load_attributes(AppState& state, const std::string& path, AttributeSide side);

}  // namespace delva

namespace delva::commands {

// get_pen_tables, get_attributes_count, get_attributes_by_type, get_original_attributes,
// get_new_attributes, get_attribute_types, get_attribute_file, clear_attributes,
// load_attributes, select_pen_table, restart_from_attributes.
void register_attribute_commands(CommandTable& table);

}  // namespace delva::commands

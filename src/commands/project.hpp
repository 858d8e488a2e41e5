#pragma once

// The project commands (new, open, save, save as) and the state-wide commands
// (clear_all_data, has_unsaved_changes, get_project_path, get_import_paths).

#include <optional>
#include <string>

#include "commands/command_frame.hpp"
#include "models/import_paths.hpp"
#include "util/result.hpp"

namespace delva {

struct AppState;

ImportPaths get_import_paths(const AppState& state);

// The two operations of the project commands. Both add the path to the recent list after
// success (never failing for it) and log their success line.
//
// save_project_file writes `path` and then, unless a new project was started or another
// opened meanwhile, makes it `project_path` and marks the captured id saved. It is the one
// command that lets the mutation mutex go in the middle: edits go on while the file is
// written.
Status save_project_file(AppState& state, const std::string& path);
Status open_project_file(AppState& state, const std::string& path);

}  // namespace delva


namespace delva::commands {

void register_project_commands(CommandTable& table);

// The menu commands: rebuild_menu, set_edit_menu, set_help_menu, set_sidebar_menu.
void register_menu_commands(CommandTable& table);

}  // namespace delva::commands

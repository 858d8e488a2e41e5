#pragma once

// The project commands (new, open, save, save as) and the state-wide commands
// (clear_all_data, has_unsaved_changes, get_project_path, get_import_paths).

#include <optional>
#include <string>

#include "commands/command_frame.hpp"
#include "models/json_record.hpp"
#include "util/result.hpp"

namespace delva {

struct AppState;

// The answer of get_import_paths.
struct ImportPaths {
    std::optional<std::string> original_attributes;
    std::optional<std::string> new_attributes;
    std::optional<std::string> properties;
    std::optional<std::string> favorites_folder;

    bool operator==(const ImportPaths&) const = default;
};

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

template <>
struct delva::json::RecordInfo<delva::ImportPaths> {
    static constexpr std::string_view name = "ImportPaths";
    static constexpr auto members = std::make_tuple(
        optional("originalAttributes", &ImportPaths::original_attributes),
        optional("newAttributes", &ImportPaths::new_attributes),
        optional("properties", &ImportPaths::properties),
        optional("favoritesFolder", &ImportPaths::favorites_folder));
};

namespace delva::commands {

void register_project_commands(CommandTable& table);

}  // namespace delva::commands

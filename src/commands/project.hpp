#pragma once

// The project commands (new, open, save, save as) and the state-wide commands
// (clear_all_data, has_unsaved_changes, get_project_path, get_import_paths).

#include <optional>
#include <string>

#include "commands/command_frame.hpp"
#include "models/json_record.hpp"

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

// The menu commands: rebuild_menu, set_edit_menu, set_help_menu, set_sidebar_menu.
void register_menu_commands(CommandTable& table);

}  // namespace delva::commands

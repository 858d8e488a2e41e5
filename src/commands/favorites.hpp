#pragma once

// The favourites commands: those of the granular replacements (the list, its count and
// summary, removing and clearing entries, the user's replacements file) and those of
// Archicad's favourites (scanning a folder, previewing and applying favourite files).

#include "commands/command_frame.hpp"

namespace delva::commands {

// get_granular_replacements, get_granular_replacements_count, get_granular_summary,
// remove_granular_replacement, clear_granular_replacements,
// clear_granular_replacements_by_source, save_granular_replacements,
// load_granular_replacements; scan_favorites_folder_cmd, preview_favorite_import,
// apply_favorite_import, apply_multiple_favorites.
void register_favorite_commands(CommandTable& table);

}  // namespace delva::commands

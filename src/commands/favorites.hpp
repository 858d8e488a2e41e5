#pragma once

// The favourites commands. So far those of the granular replacements: the list, its count and
// summary, removing and clearing entries, and the user's replacements file.

#include "commands/command_frame.hpp"

namespace delva::commands {

// get_granular_replacements, get_granular_replacements_count, get_granular_summary,
// remove_granular_replacement, clear_granular_replacements,
// clear_granular_replacements_by_source, save_granular_replacements,
// load_granular_replacements.
void register_favorite_commands(CommandTable& table);

}  // namespace delva::commands

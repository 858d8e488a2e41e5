#pragma once

// The commands of the saved original defaults (engine/original_defaults.hpp).

#include "commands/command_frame.hpp"

namespace delva::commands {

// save_original_defaults, get_original_defaults, load_original_defaults,
// clear_original_defaults.
void register_defaults_commands(CommandTable& table);

}  // namespace delva::commands

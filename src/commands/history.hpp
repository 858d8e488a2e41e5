#pragma once

// The change-history commands: checkpoint, undo_edit, redo_edit, get_history_state.

#include "commands/command_frame.hpp"

namespace delva::commands {

void register_history_commands(CommandTable& table);

}  // namespace delva::commands

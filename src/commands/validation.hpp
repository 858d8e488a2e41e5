#pragma once

// The consistency commands: validate_state_consistency and cleanup_orphaned_state, over the
// orphan check of engine/consistency.hpp.

#include "commands/command_frame.hpp"

namespace delva::commands {

void register_validation_commands(CommandTable& table);

}  // namespace delva::commands

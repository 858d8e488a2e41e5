#pragma once

// The recent-projects commands: get_recent_projects, remove_recent_project,
// clear_recent_projects. The list itself is state/recent_projects.hpp.

#include "commands/command_frame.hpp"

namespace delva::commands {

void register_recent_commands(CommandTable& table);

}  // namespace delva::commands

#pragma once

// The search commands. So far the two that show effective values: resolve_property_value
// and get_properties_with_resolved_values (engine/resolver.hpp).

#include "commands/command_frame.hpp"

namespace delva::commands {

void register_search_commands(CommandTable& table);

}  // namespace delva::commands

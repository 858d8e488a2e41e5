#pragma once

// The search commands: finding properties by meaning, the stored hits, replacing values by
// hand (as manual granular replacements), and the two that show effective values: resolve_property_value
// and get_properties_with_resolved_values (engine/resolver.hpp).

#include "commands/command_frame.hpp"

namespace delva::commands {

void register_search_commands(CommandTable& table);

}  // namespace delva::commands

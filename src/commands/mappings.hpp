#pragma once

// The mapping commands: type mappings (which attribute family a property type's values
// name) and value mappings (the new value of each original value), generated, edited,
// cleared and regenerated. The algorithms are in engine/type_mappings.hpp and
// engine/value_mappings.hpp.

#include "commands/command_frame.hpp"

namespace delva::commands {

// generate_type_mappings, get_type_mappings, update_type_mapping, clear_type_mappings,
// preview_regenerate_type_mappings, apply_regenerate_type_mappings, generate_value_mappings,
// get_value_mappings, get_value_mappings_by_type, get_value_mapping_types,
// update_value_mapping, clear_value_mappings, preview_regenerate_value_mappings,
// apply_regenerate_value_mappings.
void register_mapping_commands(CommandTable& table);

}  // namespace delva::commands

#pragma once

// The revision commands: the fields of an attribute of the revised new file for the review
// page's field editor. The work itself is in engine/attribute_revision.hpp.

#include "commands/command_frame.hpp"

namespace delva::commands {

// get_attribute_fields.
void register_revision_commands(CommandTable& table);

}  // namespace delva::commands

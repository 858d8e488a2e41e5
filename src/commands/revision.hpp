#pragma once

// The revision commands: the fields of an attribute of the revised new file for the review
// page's field editor, and the attribute export's preview and export. The work itself is in
// engine/attribute_revision.hpp and engine/export_xml.hpp.

#include "commands/command_frame.hpp"

namespace delva::commands {

// get_attribute_fields, preview_attribute_export, export_attribute_xml.
void register_revision_commands(CommandTable& table);

}  // namespace delva::commands

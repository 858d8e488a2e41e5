#pragma once

// The revision commands: the review page's pen and attribute revisions, committed whole and
// read back, the propagation switch, the fields of an attribute of the revised new file for
// the field editor, and the attribute export's preview and export. The work itself is in
// engine/revision.hpp, engine/attribute_revision.hpp and engine/export_xml.hpp.

#include "commands/command_frame.hpp"

namespace delva::commands {

// preview_attribute_export, export_attribute_xml; get_attribute_fields; get_pen_revision,
// set_pen_revision, get_attribute_revision, set_attribute_revision, get_revision_propagation,
// set_revision_propagation.
void register_revision_commands(CommandTable& table);

}  // namespace delva::commands

#pragma once

// The processing commands: process_mappings, get_processing_stats, get_comparison_stats and
// save_processed_properties. The algorithms are in engine/processing.hpp.

#include "commands/command_frame.hpp"

namespace delva::commands {

void register_export_commands(CommandTable& table);

}  // namespace delva::commands

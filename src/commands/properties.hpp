#pragma once

// The property commands: loading the library's properties file, listing, counting and paging
// the properties, their types and file path, and clearing them. The reader is in
// parsers/properties.hpp, the installation in engine/property_load.hpp.

#include <cstdint>
#include <string>

#include "commands/command_frame.hpp"
#include "util/result.hpp"

namespace delva {

struct AppState;

// The body of load_properties: the file read and checked with no lock held, then installed
// under the mutation mutex. A failure changes nothing.
Result<std::uint64_t, std::string> load_properties(AppState& state, const std::string& path);

}  // namespace delva

namespace delva::commands {

// load_properties, get_properties, get_properties_paginated, get_property_types,
// get_properties_count, clear_properties, get_properties_file_path.
void register_property_commands(CommandTable& table);

}  // namespace delva::commands

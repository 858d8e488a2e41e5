#pragma once

// The files named on the command line: every argument after the program's path that does not
// begin with "-". Options ("--web=PORT", "--test-hooks") therefore never count as files.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace delva::app {

// The next launch file at or after `cursor` (argument 0, the program, is never one), moving
// the cursor past it; none at the end.
std::optional<std::string> next_launch_file(const std::vector<std::string>& args, std::size_t& cursor);

// Every launch file, in command-line order (an empty argument included).
std::vector<std::string> launch_files(const std::vector<std::string>& args);

}  // namespace delva::app

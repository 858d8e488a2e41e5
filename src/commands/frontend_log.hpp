#pragma once

// log_frontend_error: script errors of the front end, appended as time-stamped lines to
// "$HOME/.delva/delva-interface.log" and written to the program's log.

#include <string>
#include <string_view>

#include "commands/command_frame.hpp"

namespace delva {

inline constexpr std::size_t kFrontendLogLimit = 1'000'000;

// The message with every control character but the line feed and the tab written as a visible
// escape ("\r", "\u001b"), so that a page cannot move the cursor, recolour or rewrite what a
// terminal or a log viewer shows.
std::string escape_control_characters(std::string_view message);

// "{time} [4.2.0] {escaped message with every line feed as " | "}\n".
std::string frontend_log_line(std::string_view time, std::string_view message);

// Never fails: whatever goes wrong with the file, the log record is still written.
void log_frontend_error(const std::string& message);

}  // namespace delva

namespace delva::commands {

void register_frontend_log_commands(CommandTable& table);

}  // namespace delva::commands

#pragma once

// Fatal failures at start-up (the host cannot be built, run or set up). The hook shows the
// text; the window shell later installs its message box in front of the default hook, which
// writes the text to standard error.

#include <functional>
#include <string>

namespace delva::app {

using FatalHook = std::function<void(const std::string& text)>;

// The default hook: "{title}: {text}" on standard error. Also routes an exception that
// escapes to std::terminate through fatal().
void install_fatal_hook(std::string title);
// Installs `hook` and gives the one in force before, which the new hook is expected to run
// first.
FatalHook replace_fatal_hook(FatalHook hook);

// Runs the hook and ends the process with exit code 101.
[[noreturn]] void fatal(const std::string& text);

}  // namespace delva::app

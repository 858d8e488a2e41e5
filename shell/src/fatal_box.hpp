#pragma once

// The fatal-error message box: a program without a console has nowhere else to say why it
// could not start. The hook runs the one it replaces first (the report on standard error),
// then, only on the thread that installed it (the one that runs main), shows the box.

#include <functional>
#include <string>

namespace delva::shell {

using FatalText = std::function<void(const std::string& text)>;
// Shows a modal error box with the caption and body and waits for the user.
using MessageBox = std::function<void(const std::string& caption, const std::string& body)>;

// "{fatal.body pt}\n\n{fatal.body en}", then "\n\n{message}" when there is one.
std::string fatal_box_body(const std::string& title, const std::string& message);

// The hook to install in place of `previous`. No box in a smoke run (DELVA_SMOKE set), whose
// result is read from standard output by a script with nobody at the screen.
FatalText fatal_box_hook(std::string title, FatalText previous, MessageBox show);

}  // namespace delva::shell

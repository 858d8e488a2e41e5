#pragma once

// The desktop's modal error box, for the fatal-error hook: usable before the host exists
// (GTK is initialised here when start-up has not done it yet) and a no-op without a display.

#include <string>

namespace delva::host::gtk {

void show_error_box(const std::string& caption, const std::string& body);

}  // namespace delva::host::gtk

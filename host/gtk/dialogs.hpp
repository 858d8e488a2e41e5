#pragma once

// Native file and message dialogs. Run on the event-loop thread (they spin a nested loop
// until the user answers).

#include <gtk/gtk.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/core/host.hpp"
#include "host/gtk/save_name.hpp"

namespace delva::host::gtk {

DialogAnswer run_dialog(GtkWindow* parent, const DialogRequest& request);

// "*.[xX][mM][lL]" for "xml": GTK's patterns are case-sensitive, file names on a shared
// Windows drive often are not in lower case.
std::string case_insensitive_pattern(std::string_view extension);

}  // namespace delva::host::gtk

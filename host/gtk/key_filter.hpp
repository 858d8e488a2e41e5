#pragma once

// What a web view's key press means to the host's key filter: the Windows virtual key of the
// key without Shift, and the modifiers held. AltGr (the third level, GDK's MOD5 on the usual
// layouts) is reported apart, as it types characters rather than shortcuts.

#include <gtk/gtk.h>

#include <optional>

#include "host/core/host.hpp"

namespace delva::host::gtk {

// None for a modifier key alone and for keys that have no virtual-key code.
std::optional<KeyPress> key_press_of(const GdkEventKey& event);

}  // namespace delva::host::gtk

#pragma once

// The shell's handler of its standard menu items. Every menu id reaches it first; the ids it
// does not handle ("quit" and every application id) go on to the application.

#include <string>
#include <string_view>

#include "host/core/host.hpp"

namespace delva::shell {

// True when the shell handled the id. Failures of the actions are logged, not returned.
bool handle_menu_event(host::Host& host, const std::string& id);

// The ids that still act while a shell window has the focus.
bool is_shell_menu_id(std::string_view id);

}  // namespace delva::shell

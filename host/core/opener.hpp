#pragma once

// Handing addresses to the system's handler. Only web and mail/phone addresses are passed on,
// and never through a shell: the address is one argument of xdg-open (or gio open).

#include <string_view>

#include "util/result.hpp"

namespace delva::host {

// http, https, mailto and tel addresses (scheme case-insensitive), without control
// characters or spaces; everything else ("file:", "javascript:", relative paths) is refused.
bool is_openable_url(std::string_view url);

// Starts the desktop's opener for an address that passed is_openable_url and does not wait for
// it (the child is reaped in the background).
Status launch_system_opener(std::string_view url);

}  // namespace delva::host

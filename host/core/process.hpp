#pragma once

#include <string>
#include <vector>

#include "util/result.hpp"

namespace delva::host {

// Replaces the process with a fresh run of the same executable and arguments. Returns only
// when that fails. Call it after the loop ended and the backend let go of its sockets.
Status reexec_self(const std::vector<std::string>& argv);

}  // namespace delva::host

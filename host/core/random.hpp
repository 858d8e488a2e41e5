#pragma once

// Random bytes from the kernel (getrandom). There is no fallback: a process that cannot get
// random bytes must not hand out guessable tokens.

#include <cstddef>
#include <string>

#include "util/result.hpp"

namespace delva::host {

Status fill_random(void* data, std::size_t size);
// `bytes` random bytes as lower-case hex (2 * bytes characters).
Result<std::string> random_hex(std::size_t bytes);

}  // namespace delva::host

#pragma once

namespace delva::fuzz {

// A broken invariant stops the fuzzer at once, so it keeps the input that broke it.
inline void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace delva::fuzz

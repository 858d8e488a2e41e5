#pragma once

// A text handed to the free-document reader in parts of at most `part` bytes, as a file is
// read: the reader refills its window that often.

#include <algorithm>
#include <cstring>
#include <string_view>

#include "models/json_free.hpp"

namespace delva::json::test {

inline Result<FreeDocument, Error> parse_free_in_parts(std::string_view text, std::size_t part) {
    std::size_t at = 0;
    return parse_free(
        [&](char* into, std::size_t capacity) {
            const std::size_t n = std::min({part, capacity, text.size() - at});
            std::memcpy(into, text.data() + at, n);
            at += n;
            return n;
        },
        text.size());
}

}  // namespace delva::json::test

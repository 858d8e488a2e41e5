// Both JSON readers on arbitrary bytes: they must never crash or read out of bounds, they
// must agree on what is JSON, every failure must carry a position, and what they read must
// survive a round trip through both layouts unchanged. The free reader given the text in
// parts (as a file is read) must read exactly what it reads from the whole text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "models/json.hpp"
#include "models/json_free.hpp"
#include "fuzz/check.hpp"

using delva::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace delva;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    auto value = json::parse(input);
    auto free = json::parse_free(input);
    check(value.ok() == free.ok());

    // In parts of a size the input's first byte picks.
    const std::size_t part = size > 0 ? 1 + data[0] % 17 : 1;
    std::size_t at = 0;
    auto streamed = json::parse_free(
        [&](char* into, std::size_t capacity) {
            const std::size_t n = std::min({part, capacity, size - at});
            std::memcpy(into, input.data() + at, n);
            at += n;
            return n;
        },
        size);
    check(streamed.ok() == free.ok());
    if (free.ok()) check(streamed->write_compact() == free->write_compact());
    else check(streamed.error().to_string() == free.error().to_string());
    if (!value.ok()) {
        check(value.error().position.line > 0);
        check(value.error().to_string() == free.error().to_string());
        return 0;
    }

    // Value model: parse -> write -> parse gives the same value, in both layouts, and the
    // written text is valid UTF-8.
    const std::string compact = json::write_compact(*value);
    const std::string pretty = json::write_pretty(*value);
    check(json::is_valid_utf8(compact));
    auto again = json::parse(compact);
    check(again.ok());
    check(*again == *value);
    check(json::write_compact(*again) == compact);
    auto again_pretty = json::parse(pretty);
    check(again_pretty.ok());
    check(*again_pretty == *value);

    // Free document: its compact text reads back to the same text, and its indented text to
    // the same document.
    const std::string free_compact = free->write_compact();
    auto free_again = json::parse_free(free_compact);
    check(free_again.ok());
    check(free_again->write_compact() == free_compact);
    auto free_pretty = json::parse_free(free->write_pretty());
    check(free_pretty.ok());
    check(free_pretty->write_compact() == free_compact);
    // Converting to the value model keeps the same text (members already sorted).
    check(json::write_compact(free->root().to_value()) == free_compact);
    return 0;
}

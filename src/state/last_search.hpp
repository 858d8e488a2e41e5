#pragma once

// What the last non-empty search asked for, kept so that the search page can show it again.

#include <cstdint>
#include <string>
#include <vector>

namespace delva {

enum class SearchMode : std::uint8_t { Contains, Exact, Regex, StartsWith, EndsWith };

struct LastSearch {
    std::string pattern;
    std::vector<std::string> type_filter;  // zero or one property type
    SearchMode mode = SearchMode::Contains;
    bool case_sensitive = false;

    bool operator==(const LastSearch&) const = default;
};

}  // namespace delva

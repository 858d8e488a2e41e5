#pragma once

// Lookup of a property by its meaning, or by any prefix of a meaning that ends just before a
// "/": the position of the first property, in list order, that has it. Built once per
// property list (meaning_index in app_state.hpp caches it) and shared by reference counting;
// a user may keep an index after the cache has moved on.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "models/property.hpp"

namespace delva {

struct MeaningIndex {
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    // The generation of the property list it was built from (Part::get_versioned).
    std::uint64_t generation = 0;
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> positions;

    std::optional<std::size_t> find(std::string_view key) const {
        auto it = positions.find(key);
        if (it == positions.end()) return std::nullopt;
        return it->second;
    }
};

// Every meaning and every prefix of it that ends before a "/" maps to the first position
// that has it: Door/width (0) and Door/height (1) give Door/width → 0, Door → 0,
// Door/height → 1; "a/b/" gives a, a/b and a/b/.
MeaningIndex build_meaning_index(const std::vector<Property>& properties, std::uint64_t generation);

}  // namespace delva

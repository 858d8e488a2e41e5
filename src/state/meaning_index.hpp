#pragma once

// Lookup of a property by its meaning, or by any prefix of a meaning that ends just before a
// "/": the position of the first property, in list order, that has it. Built once per
// property list (meaning_index in app_state.hpp caches it) and shared by reference counting;
// a user may keep an index after the cache has moved on, so it holds its own copy of the
// meanings.
//
// An open-addressing table of (hash, position, key length) over that copy: a lookup reads one
// slot and the meaning it names, and building it allocates nothing per key. The favourites
// look up every parameter of every favourite in it, in a list of half a million properties.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/property.hpp"

namespace delva {

class MeaningIndex {
public:
    // The generation of the property list it was built from (Part::get_versioned).
    std::uint64_t generation = 0;

    std::optional<std::size_t> find(std::string_view key) const;
    // How many keys (meanings and prefixes) it holds.
    std::size_t size() const { return size_; }

private:
    friend MeaningIndex build_meaning_index(const std::vector<Property>& properties, std::uint64_t generation);

    static constexpr std::uint32_t kEmpty = UINT32_MAX;
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t position = kEmpty;  // the key is the first `length` bytes of this meaning
        std::uint32_t length = 0;
    };

    std::string_view meaning(std::uint32_t position) const;
    // Adds the key (of that hash) unless it is there already: the first position that has a
    // key keeps it.
    void insert(std::string_view key, std::uint64_t hash, std::uint32_t position);
    void grow();

    std::string text_;                 // every meaning, one after another
    std::vector<std::size_t> starts_;  // where each meaning begins in text_, and text_'s size
    std::vector<Slot> slots_;          // a power of two of them, at most 70 % in use
    std::size_t size_ = 0;
};

// Every meaning and every prefix of it that ends before a "/" maps to the first position
// that has it: Door/width (0) and Door/height (1) give Door/width → 0, Door → 0,
// Door/height → 1; "a/b/" gives a, a/b and a/b/.
MeaningIndex build_meaning_index(const std::vector<Property>& properties, std::uint64_t generation);

}  // namespace delva

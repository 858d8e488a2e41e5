#pragma once

// An attribute of a file by kind and index, as a hash-map key: the revision engine and the
// export look attributes, edits and positions up by it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "models/attribute_kind.hpp"

namespace delva {

struct AttributeKey {
    AttributeKind kind;
    std::uint32_t index = 0;
    bool operator==(const AttributeKey&) const = default;
};

struct AttributeKeyHash {
    std::size_t operator()(const AttributeKey& k) const {
        return std::hash<AttributeKind>()(k.kind) * 31 + std::hash<std::uint32_t>()(k.index);
    }
};

template <class V>
using ByAttribute = std::unordered_map<AttributeKey, V, AttributeKeyHash>;
using AttributeKeySet = std::unordered_set<AttributeKey, AttributeKeyHash>;

}  // namespace delva

#pragma once

// Where the user's revision has put the pens and the attributes of the new file as loaded:
// old index to new index, per family label.

#include <cstdint>
#include <string>
#include <unordered_map>

namespace delva {

struct AppState;

using IndexMoves = std::unordered_map<std::uint32_t, std::uint32_t>;   // old index -> new index, only indices that change
using MovesByLabel = std::unordered_map<std::string, IndexMoves>;       // "Pens" or attribute_kind_label(kind) -> moves

MovesByLabel current_index_moves(const AppState& state);

}  // namespace delva

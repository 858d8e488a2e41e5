#pragma once

// Index moves: which old index became which new index when a revision renumbers pens or
// attributes. Value mappings, granular replacements, favourite values and the references
// inside exported XML are translated through them. A value is translated by one lookup and
// never looked up again, so swaps and chains need no ordering; only indices that change are
// held.

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "models/revision.hpp"
#include "models/attribute_kind.hpp"
#include "parsers/attribute_file.hpp"

namespace delva {

struct AppState;

using IndexMoves = std::unordered_map<std::uint32_t, std::uint32_t>;  // old index -> new index, only indices that change
using MovesByLabel = std::unordered_map<std::string, IndexMoves>;     // "Pens" or attribute_kind_label(kind) -> moves

// The pen-grid positions that change between two slot lists (an empty list is the identity;
// positions past a short list's end show their own pen). Position p -> position q says that
// the pen shown at p under the old slots is shown at q under the new ones.
IndexMoves pen_position_moves(const std::vector<std::uint32_t>& old_slots, const std::vector<std::uint32_t>& new_slots);

// Per kind, the effective indices of the file's attributes that differ between two edit lists
// (an empty list is the unrevised file). Only kinds with moves are present; created
// attributes, renames and edits of attributes the file lacks move nothing.
std::map<AttributeKind, IndexMoves> attribute_index_moves(const std::vector<XmlAttribute>& attributes,
                                                          const std::vector<AttributeEdit>& old_edits,
                                                          const std::vector<AttributeEdit>& new_edits);

// Where the current revision has put each pen position and each attribute index of the new
// file as loaded: "Pens" and the labels of the kinds with moves.
MovesByLabel current_index_moves(const AppState& state);

}  // namespace delva

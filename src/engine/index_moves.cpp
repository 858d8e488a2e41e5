/*
 * Compares two numberings of the same items and records where each changed number went. Both
 * comparisons join on an identity that is not the number compared: the pen for grid positions, the
 * index in the file for attributes. An item without a counterpart in the new numbering gets no
 * entry, so a missing key means unchanged or gone. current_index_moves runs both against the
 * unrevised numbering.
 */
#include "engine/index_moves.hpp"

#include <unordered_set>

#include "engine/attribute_fields.hpp"
#include "state/app_state.hpp"

namespace delva {

namespace {

constexpr std::uint32_t kGridPositions = 255;

// Positions count from 1, so slots[0] belongs to position 1.
std::uint32_t pen_shown_at(const std::vector<std::uint32_t>& slots, std::uint32_t position) {
    return position - 1 < slots.size() ? slots[position - 1] : position;
}

}  // namespace

IndexMoves pen_position_moves(const std::vector<std::uint32_t>& old_slots, const std::vector<std::uint32_t>& new_slots) {
    std::unordered_map<std::uint32_t, std::uint32_t> position_of;  // pen -> position under the new slots
    position_of.reserve(kGridPositions);
    // A pen shown twice keeps its last position: new slots {3} show pen 3 at 1 and at 3, so it
    // maps to 3, while pen 1 is nowhere and gets no move. Slots {2, 1} against an empty old list
    // give 1 -> 2 and 2 -> 1.
    for (std::uint32_t p = 1; p <= kGridPositions; ++p) position_of[pen_shown_at(new_slots, p)] = p;
    IndexMoves moves;
    for (std::uint32_t p = 1; p <= kGridPositions; ++p) {
        auto it = position_of.find(pen_shown_at(old_slots, p));
        if (it != position_of.end() && it->second != p) moves.emplace(p, it->second);
    }
    return moves;
}

std::map<AttributeKind, IndexMoves> attribute_index_moves(const std::vector<XmlAttribute>& attributes,
                                                          const std::vector<AttributeEdit>& old_edits,
                                                          const std::vector<AttributeEdit>& new_edits) {
    std::vector<const AttributeKind*> kinds;
    std::unordered_set<AttributeKind> seen;
    for (const XmlAttribute& a : attributes) {
        if (seen.insert(a.kind).second) kinds.push_back(&a.kind);
    }
    std::map<AttributeKind, IndexMoves> result;
    for (const AttributeKind* kind : kinds) {
        const IndexMap before = index_map_for_kind(old_edits, attributes, *kind);
        const IndexMap after = index_map_for_kind(new_edits, attributes, *kind);
        IndexMoves moves;
        for (const auto& [file_index, old_index] : before) {
            auto it = after.find(file_index);
            // File index 4 shown as 5 before and 7 after gives moves[5] = 7: the key is the old
            // effective index, not the file's.
            if (it != after.end() && it->second != old_index) moves[old_index] = it->second;
        }
        if (!moves.empty()) result.emplace(*kind, std::move(moves));
    }
    return result;
}

MovesByLabel current_index_moves(const AppState& state) {
    MovesByLabel moves;
    if (auto pens = state.pen_revision.get()) {
        IndexMoves pen_moves = pen_position_moves({}, pens->slots);
        if (!pen_moves.empty()) moves.emplace("Pens", std::move(pen_moves));
    }
    // Taken together so that the edits are not paired with a file they do not belong to.
    auto [file, revision] = read_together(state.side(AttributeSide::New).file, state.attribute_revision);
    if (file) {
        static const std::vector<AttributeEdit> kNoEdits;
        // Without a revision both edit lists are empty, so no kind has moves.
        const std::vector<AttributeEdit>& edits = revision ? revision->edits : kNoEdits;
        for (auto& [kind, kind_moves] : attribute_index_moves(file->attributes, {}, edits)) {
            moves.emplace(attribute_kind_label(kind), std::move(kind_moves));
        }
    }
    return moves;
}

}  // namespace delva

#pragma once

// The pen revision applied to the new attribute file: every pen table shows, at each position
// of the 255-pen grid, the pen the slots name for it, renumbered to that position and with the
// user's edits of that pen. Beside it, the commits of both revisions with the propagation of
// their index moves into the value mappings and granular replacements, and the fingerprint by
// which a commit tells whether the project is back at its saved state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <unordered_map>
#include <vector>

#include "engine/index_moves.hpp"
#include "models/favorite.hpp"
#include "models/revision.hpp"
#include "parsers/attribute_file.hpp"
#include "state/fingerprint_log.hpp"
#include "util/result.hpp"

namespace delva {

struct AppState;
class Mutation;

using PensByIndex = std::unordered_map<std::uint32_t, const XmlPen*>;
using PenEditsByPen = std::unordered_map<std::uint32_t, const PenEdit*>;

// Whether the revision changes no pen: no edits, and every slot shows its own pen (an empty
// slot list included).
bool is_identity_pen_revision(const PenRevision& revision);

// The pen a revised table shows at `position` (1 to 255): the pen the slots name for it (the
// position's own pen past the end of the list), with index `position` and the values of its
// edit where the edit gives them; none when the table has no such pen.
std::optional<XmlPen> revised_pen_at(const std::vector<std::uint32_t>& slots, const PensByIndex& pens,
                                     const PenEditsByPen& edits, std::uint32_t position);

// The file with every pen table revised; attributes, header and groups as they were. The pen
// tables' raw texts still list the pens as loaded: the pen records carry the revision.
AttributeFile apply_pen_revision(const PenRevision& revision, const AttributeFile& file);

// --- Revision commits and propagation ----------------------------------------------------
//
// A commit replaces a stored revision whole. It runs under the command's mutation from the
// check to the settled unsaved flag, so two overlapping commits cannot apply the same moves
// twice, nor store a revision checked against a file that a reload has just replaced.
//
// Field-edit values, and the fields of created attributes, are stored as the commit sends
// them: they are read in the numbering of the committed revision itself, the one the review
// page shows while the user types them. A reload of the new file carries them over to the
// new numbering (engine/reload_follow_up.hpp).

// The identity of the state that revision commits change: a SipHash-1-3 digest (keys 0) of the
// value mappings' and granular replacements' compact JSON, each preceded by its length, with
// copies of both revisions.
StateFingerprint revision_fingerprint(const AppState& state);

using PropertyTypes = std::unordered_set<std::string>;

// The property types whose type mapping names `label` exactly ("Pens", or a kind's label).
PropertyTypes property_types_for_kind(const AppState& state, std::string_view label);

// An index text read as the mappings hold it: Unicode white space trimmed, one optional "+",
// decimal digits that fit 32 bits; none for anything else.
std::optional<std::uint32_t> read_index_text(std::string_view text);

// The new index of a value that moved, in plain decimal; none when it did not move or is not
// an index text (the caller then leaves it exactly as it was). One lookup, never chained.
std::optional<std::string> remap_index_value(const IndexMoves& moves, std::string_view text);

struct PropagationCounts {
    std::uint64_t value_mappings = 0;
    std::uint64_t granular = 0;
};

// Carries one family's moves into the new values of the value mappings and granular
// replacements of the property types mapped to `label`. Review marks stay as they are.
PropagationCounts propagate_revision_to_mappings(AppState& state, Mutation& m, std::string_view label,
                                                 const IndexMoves& moves);

// What a favourites operation translates favourite values through: property type (lower
// case) -> family label, and label -> the current revision's moves against the new file.
struct FavoriteRemapContext {
    std::unordered_map<std::string, std::string> labels;
    MovesByLabel moves;
};

FavoriteRemapContext favorite_attribute_moves(const AppState& state);

// Favourite values of the moved families given their new index: integer numbers stay
// numbers, index texts become decimal texts; anything else is left alone.
void remap_favorite_values(const FavoriteRemapContext& context, std::vector<FavoriteParameter>& parameters);

// set_pen_revision: the pen checks, then moves against the stored slots, propagation when on,
// the revision stored, the new list rebuilt and the unsaved flag settled by fingerprint.
Result<PenRevisionResult> commit_pen_revision(AppState& state, Mutation& m, PenRevision revision);

// set_attribute_revision: the same for an attribute revision, pruned of what touches layer 1
// and validated against the new file first. Failures: "Carregue primeiro o XML dos atributos
// novos" and the validation's message.
Result<AttributeRevisionResult> commit_attribute_revision(AppState& state, Mutation& m, AttributeRevision revision);

// set_revision_propagation: a plain edit when the flag changes, nothing otherwise.
void set_revision_propagation(AppState& state, Mutation& m, bool enabled);

}  // namespace delva

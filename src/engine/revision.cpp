/*
 * Rebuilds pen tables under a pen revision and commits new pen and attribute revisions to the
 * state. A commit checks its input, remembers the starting fingerprint, works out which indices
 * move, rewrites them in mappings and replacements if propagation is on, stores the revision,
 * refreshes the new list and settles the unsaved flag. That order matters: the moves and the
 * starting fingerprint need the state as it was, the final fingerprint the state as it has become.
 * Favourite values are translated separately, in the caller's own list, without changing the
 * state.
 */
#include "engine/revision.hpp"

#include <limits>

#include "engine/attribute_load.hpp"
#include "engine/attribute_revision.hpp"
#include "parsers/xml_reader.hpp"
#include "state/app_state.hpp"
#include "state/history.hpp"
#include "util/lower_case.hpp"
#include "util/numbers.hpp"
#include "util/siphash.hpp"

namespace delva {

namespace {

constexpr std::uint32_t kGridPositions = 255;

}  // namespace

bool is_identity_pen_revision(const PenRevision& r) {
    if (!r.edits.empty()) return false;
    for (std::size_t k = 0; k < r.slots.size(); ++k) {
        if (r.slots[k] != k + 1) return false;
    }
    return true;
}

std::optional<XmlPen> revised_pen_at(const std::vector<std::uint32_t>& slots, const PensByIndex& pens,
                                     const PenEditsByPen& edits, std::uint32_t position) {
    // Slots hold 1-based pens in a 0-based list. With slots {3, 1}, position 1 shows pen 3,
    // position 2 shows pen 1, and position 3, past the end, shows its own pen 3 again.
    const std::uint32_t source = position - 1 < slots.size() ? slots[position - 1] : position;
    auto found = pens.find(source);
    if (found == pens.end()) return std::nullopt;
    XmlPen pen = *found->second;
    pen.index = position;
    // Edits belong to the source pen, not to the position, so they travel with a pen that is
    // moved, and a pen shown twice carries them twice.
    if (auto e = edits.find(source); e != edits.end()) {
        const PenEdit& edit = *e->second;
        if (edit.width) pen.width = *edit.width;
        if (edit.color) pen.color = *edit.color;
        if (edit.description) pen.description = *edit.description;
    }
    return pen;
}

AttributeFile apply_pen_revision(const PenRevision& r, const AttributeFile& file) {
    AttributeFile revised = file;
    // An identity revision keeps the tables exactly as loaded, with their order and duplicates.
    // Any other rebuilds each table in position order with one pen per index, even a table that
    // has no edits.
    if (is_identity_pen_revision(r)) return revised;
    for (XmlPenTable& table : revised.pen_tables) {
        // These pointers lead into table.pens, so that list may be replaced only after the last
        // position has been built.
        PensByIndex pens;
        for (const XmlPen& p : table.pens) pens[p.index] = &p;  // a later pen of one index wins
        PenEditsByPen edits;
        for (const PenEdit& e : r.edits) {
            if (e.table == table.index) edits[e.pen] = &e;  // a later edit of one pen wins
        }
        std::vector<XmlPen> shown;
        for (std::uint32_t p = 1; p <= kGridPositions; ++p) {
            if (auto pen = revised_pen_at(r.slots, pens, edits, p)) shown.push_back(std::move(*pen));
        }
        table.pens = std::move(shown);
    }
    return revised;
}

}  // namespace delva

// --- Revision commits and propagation ----------------------------------------------------

namespace delva {

namespace {

void hash_text(SipHasher13& hasher, const std::string& text) {
    // The length in front keeps the texts apart: without it "ab" then "c" would hash like "a" then
    // "bc".
    hasher.write_u64_le(text.size());
    hasher.write(text);
}

// Rewrites `value` of every item whose type is in `types`; stores a new list only when
// something moved.
template <class T, class TypeOf, class ValueOf>
std::uint64_t remap_list(Mutation& m, Part<std::vector<T>>& part, const PropertyTypes& types, const IndexMoves& moves,
                         TypeOf type_of, ValueOf value_of) {
    // Keeps the list being read alive for the whole loop. The copy is made at the first moved
    // value and has the same order, so index i names the same item in both.
    std::shared_ptr<const std::vector<T>> stored = part.get();
    std::shared_ptr<std::vector<T>> next;
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < stored->size(); ++i) {
        const T& item = (*stored)[i];
        if (!types.count(type_of(item))) continue;
        std::optional<std::string> moved = remap_index_value(moves, value_of(item));
        if (!moved) continue;
        if (!next) next = std::make_shared<std::vector<T>>(*stored);
        value_of((*next)[i]) = std::move(*moved);
        ++count;
    }
    if (next) part.set(m, std::shared_ptr<const std::vector<T>>(std::move(next)));
    return count;
}

FingerprintSource fingerprint_source(const AppState& s) {
    return {s.value_mappings.get_versioned().generation, s.granular_replacements.get_versioned().generation,
            s.pen_revision.get_versioned().generation, s.attribute_revision.get_versioned().generation};
}

// The commit's starting state: the one the previous commit reached, when nothing replaced the
// mappings, the replacements or a revision since.
void remember_starting_state(AppState& s, Mutation& m) {
    // Must run before the commit changes anything. Reusing the kept fingerprint spares serializing
    // both lists again.
    std::optional<StateFingerprint> kept = settled_fingerprint(s, fingerprint_source(s));
    remember_fingerprint(s, m, kept ? std::move(*kept) : revision_fingerprint(s));
}

void settle_reached_state(AppState& s, Mutation& m) {
    settle_dirty_by_fingerprint(s, m, revision_fingerprint(s), fingerprint_source(s));
}

}  // namespace

StateFingerprint revision_fingerprint(const AppState& s) {
    SipHasher13 hasher(0, 0);
    hash_text(hasher, serialize_value_mapping_list(*s.value_mappings.get()));
    hash_text(hasher, serialize_granular_replacements(*s.granular_replacements.get()));
    auto [pens, attributes] = read_together(s.pen_revision, s.attribute_revision);
    StateFingerprint fp;
    fp.hash = hasher.finish();
    fp.slots = pens->slots;
    fp.pen_edits = pens->edits;
    fp.edits = attributes->edits;
    fp.fields = attributes->fields;
    fp.created = attributes->created;
    return fp;
}

PropertyTypes property_types_for_kind(const AppState& s, std::string_view label) {
    PropertyTypes types;
    for (const TypeMapping& t : *s.type_mappings.get()) {
        if (t.attribute_type == label) types.insert(t.property_type);
    }
    return types;
}

std::optional<std::uint32_t> read_index_text(std::string_view text) { return parse_u32(xml::trim(text)); }

// With moves 3 to 5 and 5 to 7, "3" becomes "5" and not "7", so a swap of 1 and 2 works as well. "
// +3 " also gives "5": the spaces and the sign are lost once a value moves.
std::optional<std::string> remap_index_value(const IndexMoves& moves, std::string_view text) {
    std::optional<std::uint32_t> index = read_index_text(text);
    if (!index) return std::nullopt;
    auto it = moves.find(*index);
    if (it == moves.end()) return std::nullopt;
    return std::to_string(it->second);
}

PropagationCounts propagate_revision_to_mappings(AppState& s, Mutation& m, std::string_view label,
                                                 const IndexMoves& moves) {
    if (moves.empty()) return {};
    const PropertyTypes types = property_types_for_kind(s, label);
    if (types.empty()) return {};
    PropagationCounts counts;
    // The value lambda takes auto& because remap_list calls it in two ways: on a const item to
    // read the text, and on the copied item to write it.
    counts.value_mappings = remap_list(
        m, s.value_mappings, types, moves, [](const ValueMapping& v) -> const std::string& { return v.property_type; },
        [](auto& v) -> auto& { return v.new_value; });
    counts.granular = remap_list(
        m, s.granular_replacements, types, moves,
        [](const GranularReplacement& g) -> const std::string& { return g.property_type; },
        [](auto& g) -> auto& { return g.new_value; });
    return counts;
}

FavoriteRemapContext favorite_attribute_moves(const AppState& s) {
    FavoriteRemapContext context;
    context.moves = current_index_moves(s);
    for (const TypeMapping& t : *s.type_mappings.get()) {
        // Types are folded here, whereas remap_list compares them as written. Of type mappings
        // that differ only in case, the last one wins.
        if (!t.attribute_type.empty()) context.labels[lower_case(t.property_type)] = t.attribute_type;
    }
    return context;
}

void remap_favorite_values(const FavoriteRemapContext& context, std::vector<FavoriteParameter>& parameters) {
    if (context.moves.empty()) return;
    for (FavoriteParameter& p : parameters) {
        auto label = context.labels.find(lower_case(p.param_type));
        if (label == context.labels.end()) continue;
        auto moves = context.moves.find(label->second);
        if (moves == context.moves.end()) continue;
        std::optional<std::uint32_t> index;
        // Only an integer written without sign, fraction or exponent: a number read from text
        // keeps no trace of a fraction once it is a float, and a float is never an index.
        if (p.value.type() == json::Value::Type::Int && p.value.as_int() >= 0 &&
            p.value.as_int() <= std::numeric_limits<std::uint32_t>::max()) {
            index = static_cast<std::uint32_t>(p.value.as_int());
        } else if (p.value.is_string()) {
            index = read_index_text(p.value.as_string());
        }
        if (!index) continue;
        auto moved = moves->second.find(*index);
        if (moved == moves->second.end()) continue;
        // The value keeps its kind: with a move 4 to 9, the number 4 becomes the number 9 and the
        // text "+4" the text "9".
        p.value = p.value.is_string() ? json::Value::string(std::to_string(moved->second))
                                      : json::Value::integer(moved->second);
    }
}

Result<PenRevisionResult> commit_pen_revision(AppState& s, Mutation& m, PenRevision revision) {
    // A refused revision returns here, before anything in the state has changed.
    DELVA_TRY_VOID(check_pen_revision(revision));
    remember_starting_state(s, m);
    // Compared with the stored slots, so this has to come before pen_revision is set; afterwards
    // both sides would be equal and nothing would move. The number of moves is reported even when
    // propagation is off.
    const IndexMoves moves = pen_position_moves(s.pen_revision.get()->slots, revision.slots);
    PenRevisionResult result;
    result.moved_pens = moves.size();
    if (*s.propagate_revision.get()) {
        const PropagationCounts counts = propagate_revision_to_mappings(s, m, "Pens", moves);
        result.value_mappings_updated = counts.value_mappings;
        result.granular_updated = counts.granular;
    }
    s.pen_revision.set(m, std::move(revision));
    refresh_new_attribute_list(s, m);
    settle_reached_state(s, m);
    return result;
}

Result<AttributeRevisionResult> commit_attribute_revision(AppState& s, Mutation& m, AttributeRevision revision) {
    const std::shared_ptr<const AttributeFile> file = s.side(AttributeSide::New).file.get();
    if (!file) return fail("Carregue primeiro o XML dos atributos novos");
    // Pruned first, so that an item which pruning removes cannot make the validation refuse the
    // whole revision.
    revision = prune_attribute_revision(std::move(revision), *file);
    if (auto valid = validate_attribute_revision(revision, *file); !valid.ok()) {
        return fail(std::move(valid).error().message);
    }
    const auto moves = attribute_index_moves(file->attributes, s.attribute_revision.get()->edits, revision.edits);

    remember_starting_state(s, m);
    AttributeRevisionResult result;
    const bool propagate = *s.propagate_revision.get();
    // Moves are kept per kind, since index 3 may move to 5 in one kind and stay in another. Each
    // set is applied only to the property types mapped to that kind's label.
    for (const auto& [kind, kind_moves] : moves) {
        result.moved += kind_moves.size();
        if (!propagate) continue;
        const PropagationCounts counts = propagate_revision_to_mappings(s, m, attribute_kind_label(kind), kind_moves);
        result.value_mappings_updated += counts.value_mappings;
        result.granular_updated += counts.granular;
    }
    s.attribute_revision.set(m, std::move(revision));
    refresh_new_attribute_list(s, m);
    settle_reached_state(s, m);
    return result;
}

void set_revision_propagation(AppState& s, Mutation& m, bool enabled) {
    if (*s.propagate_revision.get() == enabled) return;
    s.propagate_revision.set(m, enabled);
    // This setting is no part of the fingerprint, which could not notice the change, so the
    // unsaved flag is raised directly.
    mark_dirty(s, m);
}

}  // namespace delva

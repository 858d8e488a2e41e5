/*
 * Proposes a new value for each distinct pair of property type and value text, and reconciles the
 * proposals with mappings already held. A generation builds its lookups once, passes the
 * properties through a duplicate table and sorts the outcome; a diff runs a generation and
 * compares its keys with the current list; a regeneration merges and sorts that diff. The
 * functions that take the application state gather its parts and hand them to the plain ones. Many
 * lookup keys are views into the input lists, which must stay unchanged while the lookups are in
 * use.
 */
#include "engine/value_mappings.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>

#include "host/core/log.hpp"
#include "parsers/xml_reader.hpp"
#include "state/app_state.hpp"
#include "state/history.hpp"
#include "util/lower_case.hpp"
#include "util/numbers.hpp"
#include "util/uuid.hpp"

namespace delva {

namespace {

constexpr std::string_view kTarget = "delva_lib::commands::mappings";

constexpr std::array<std::string_view, 6> kIndexValuedTypes{"PenColor", "FillPattern", "Profile",
                                                            "LineType", "BuildingMaterial", "Material"};

// The zero byte keeps label and description apart, so "ab" with "c" and "a" with "bc" give
// different keys. The description matches regardless of outer blanks and letter case, the label
// only exactly.
std::string name_key(std::string_view label, std::string_view description) {
    std::string key(label);
    key.push_back('\0');
    key += lower_case(xml::trim(description));
    return key;
}

// The rows a list builds before each family's attributes ("0" and, for pens, "-1", named
// "X"): they stand for "none", so no name may lead to them.
bool is_placeholder(const Attribute& a) { return a.description == "X" && (a.index == "0" || a.index == "-1"); }

// The lookups of one generation, built once so that each property costs hash lookups only.
class Proposer {
public:
    Proposer(const ValueMappingContext& context, const std::vector<TypeMapping>& type_mappings) : context_(context) {
        for (const TypeMapping& t : type_mappings) {
            // An empty label is skipped rather than stored, so it does not undo an earlier one: a
            // type mapped to "Material" and later to the empty text still uses "Material".
            if (t.attribute_type.empty()) continue;
            labels_[t.property_type] = t.attribute_type;  // a later mapping of the type wins
        }
        for (const Attribute& a : context.new_attributes) {
            // try_emplace keeps the first row when an index or a name repeats, which agrees with
            // find_attribute on repeated indices.
            new_by_index_.try_emplace(TextPair(a.type, a.index), &a);
            if (!is_placeholder(a)) new_by_name_.try_emplace(name_key(a.type, a.description), a.index);
        }
        if (context.original_attributes && !context.original_attributes->empty()) {
            original_present_ = true;
            for (const Attribute& a : *context.original_attributes) {
                original_by_index_.try_emplace(TextPair(a.type, a.index), &a);
            }
        }
    }

    // An empty answer for an index-valued type means that no proposal was found. With a move from
    // 5 to 9 under the label, "5" gives "9" if the new attributes have index 9. Without a move,
    // "5" stays "5" if the new attributes have it. Failing both, the original attribute at "5" is
    // looked up and its name leads to the new index.
    std::string propose(std::string_view type, std::string_view text) const {
        if (!is_index_valued_type(type)) return std::string(text);
        const auto label_it = labels_.find(type);
        if (label_it == labels_.end()) return {};
        const std::string_view label = label_it->second;

        bool try_same_index = true;
        if (const std::optional<std::uint32_t> n = parse_u32(xml::trim(text))) {
            if (const std::optional<std::uint32_t> moved = move_of(label, *n)) {
                const std::string target = std::to_string(*moved);
                if (new_by_index_.contains(TextPair(label, target))) return target;
                // A move whose target does not exist still shows that the number was reassigned,
                // so the same index in the new list could be another attribute. Only the search by
                // name remains.
                try_same_index = false;
            }
        }
        // Compares the text as given, whereas the move above reads it trimmed: " 5" can follow a
        // move of 5 but does not match an index "5" here.
        if (try_same_index && new_by_index_.contains(TextPair(label, text))) return std::string(text);
        if (original_present_) {
            const auto original = original_by_index_.find(TextPair(label, text));
            // A placeholder's "X" is not a real name, so an original "0" or "-1" of that kind ends
            // without a proposal instead of matching a new attribute that happens to be called
            // "X".
            if (original != original_by_index_.end() && !is_placeholder(*original->second)) {
                const auto named = new_by_name_.find(name_key(label, original->second->description));
                if (named != new_by_name_.end()) return std::string(named->second);
            }
        }
        return {};
    }

private:
    std::optional<std::uint32_t> move_of(std::string_view label, std::uint32_t n) const {
        const auto family = context_.moves.find(std::string(label));
        if (family == context_.moves.end()) return std::nullopt;
        const auto move = family->second.find(n);
        if (move == family->second.end()) return std::nullopt;
        return move->second;
    }

    // Held by reference, and the maps below view the same lists and the type mappings, so all of
    // these must outlive the object.
    const ValueMappingContext& context_;
    std::unordered_map<std::string_view, std::string_view> labels_;
    std::unordered_map<TextPair, const Attribute*, TextPairHash> new_by_index_;
    std::unordered_map<std::string, std::string_view> new_by_name_;
    std::unordered_map<TextPair, const Attribute*, TextPairHash> original_by_index_;
    bool original_present_ = false;
};

// The keys met so far in a generation, as positions into the list being built: an open
// addressing table of 32-bit slots, since half a million lookups in a node-based set were the
// generation's slowest step.
class KeyTable {
public:
    // The size starts at 1024 and only doubles, so it stays a power of two and `& mask` works as a
    // remainder. After each insert that answers true, the caller must append that very mapping
    // before the next insert, because the stored slot already points to its position.
    explicit KeyTable(const std::vector<ValueMapping>& list) : list_(list), slots_(1024, 0) {}

    // False when the key is there already; else remembers that it is the next mapping's.
    bool insert(std::string_view type, std::string_view text) {
        const std::size_t mask = slots_.size() - 1;
        // Walks on from the hashed slot until it meets the key or an empty slot. At most half of
        // the slots are ever filled, so an empty one exists and the loop ends.
        for (std::size_t i = TextPairHash{}(TextPair(type, text)) & mask;; i = (i + 1) & mask) {
            const std::uint32_t slot = slots_[i];
            if (slot == 0) break;
            const ValueMapping& m = list_[slot - 1];
            if (m.property_type == type && m.original_value == text) return false;
        }
        // Keeps the table at most half full, counting the new key: with 512 mappings listed, 2 *
        // 513 exceeds 1024 and the table doubles to 2048. Growing moves the slots, which is why
        // place probes afresh instead of reusing the position found above.
        if (2 * (list_.size() + 1) > slots_.size()) grow();
        place(type, text, static_cast<std::uint32_t>(list_.size() + 1));
        return true;
    }

private:
    // Makes no test for equality, so it may only be given a key that is known to be absent.
    void place(std::string_view type, std::string_view text, std::uint32_t slot) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = TextPairHash{}(TextPair(type, text)) & mask;
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = slot;
    }
    void grow() {
        // The old slots can be discarded because the list holds the text of each key. The key
        // being inserted is not in the list yet and is placed by the caller afterwards.
        slots_.assign(slots_.size() * 2, 0);
        for (std::size_t k = 0; k < list_.size(); ++k) {
            place(list_[k].property_type, list_[k].original_value, static_cast<std::uint32_t>(k + 1));
        }
    }

    const std::vector<ValueMapping>& list_;
    std::vector<std::uint32_t> slots_;  // 0: empty; else a position in the list plus one
};

}  // namespace

bool is_index_valued_type(std::string_view property_type) {
    return std::find(kIndexValuedTypes.begin(), kIndexValuedTypes.end(), property_type) != kIndexValuedTypes.end();
}

// The answer points into `list` and is valid only while that list is neither changed nor
// destroyed; null means that no row matches.
const Attribute* find_attribute(const std::vector<Attribute>& list, std::string_view label, std::string_view index) {
    for (const Attribute& a : list) {
        if (a.type == label && a.index == index) return &a;
    }
    return nullptr;
}

std::vector<ValueMapping> generate_value_mappings_impl(const std::vector<Property>& properties,
                                                       const ValueMappingContext& context,
                                                       const std::vector<TypeMapping>& type_mappings) {
    const Proposer proposer(context, type_mappings);
    std::vector<ValueMapping> out;
    KeyTable seen(out);
    // Lives outside the loop body's branches so that the view `text` stays valid until the mapping
    // has copied it; the next converted value overwrites it.
    std::string scratch;
    for (const Property& p : properties) {
        std::string_view text;
        if (p.value.is_text()) {
            text = p.value.as_text();
        } else {
            scratch = value_to_text(p.value);
            text = scratch;
        }
        if (!seen.insert(p.type, text)) continue;
        out.push_back(ValueMapping{new_uuid_text(), p.type, std::string(text), proposer.propose(p.type, text), false});
    }
    // Must wait until the loop is over: `seen` refers to mappings by their position in `out`, and
    // reordering would make its slots point to the wrong ones.
    sort_value_mappings(out);
    return out;
}

MappingDiff<ValueMapping> diff_value_mappings(const std::vector<Property>& properties, const ValueMappingContext& context,
                                              const std::vector<TypeMapping>& type_mappings,
                                              const std::vector<ValueMapping>& current) {
    std::vector<ValueMapping> fresh = generate_value_mappings_impl(properties, context, type_mappings);
    std::unordered_map<TextPair, const ValueMapping*, TextPairHash> by_key;
    by_key.reserve(current.size());
    for (const ValueMapping& v : current) by_key[TextPair(v.property_type, v.original_value)] = &v;  // the later wins

    MappingDiff<ValueMapping> diff;
    std::unordered_set<TextPair, TextPairHash> fresh_keys;
    fresh_keys.reserve(fresh.size());
    for (ValueMapping& f : fresh) {
        fresh_keys.insert(TextPair(f.property_type, f.original_value));
        const auto it = by_key.find(TextPair(f.property_type, f.original_value));
        if (it != by_key.end()) {
            // The current mapping is taken whole, so its new value stands even where this
            // generation would propose something else.
            diff.kept.push_back(*it->second);
        } else {
            // Copied, not moved: `fresh_keys` holds views into the texts of `fresh` and is still
            // read by the loop below.
            diff.added.push_back(f);
        }
    }
    // Walks the list instead of the map so that repeated orphans are retained in order. An earlier
    // repeat of a key that was generated again goes into none of the three lists.
    for (const ValueMapping& v : current) {
        if (!fresh_keys.contains(TextPair(v.property_type, v.original_value))) diff.orphaned.push_back(v);
    }
    return diff;
}

std::vector<ValueMapping> regenerated_value_mappings(MappingDiff<ValueMapping> diff, bool remove_orphans) {
    std::vector<ValueMapping> out = merged_mappings(std::move(diff), !remove_orphans);
    sort_value_mappings(out);
    return out;
}

void sort_value_mappings(std::vector<ValueMapping>& mappings) {
    const std::size_t n = mappings.size();
    if (n < 2) return;
    // What the comparison reads, worked out once per mapping: the rank of its type among the
    // distinct types in byte order (a few dozen), and its original value as a number.
    std::unordered_map<std::string_view, std::uint32_t> rank_of;
    for (const ValueMapping& v : mappings) rank_of.try_emplace(v.property_type, 0);
    std::vector<std::string_view> types;
    for (const auto& [type, rank] : rank_of) types.push_back(type);
    std::sort(types.begin(), types.end());
    // Turns each type comparison into one of integers: "Length", "Material" and "PenColor" would
    // get 0, 1 and 2.
    for (std::size_t i = 0; i < types.size(); ++i) rank_of[types[i]] = static_cast<std::uint32_t>(i);
    std::vector<std::uint32_t> ranks(n);
    std::vector<std::optional<double>> numbers(n);
    for (std::size_t i = 0; i < n; ++i) {
        ranks[i] = rank_of.at(mappings[i].property_type);
        numbers[i] = parse_float(mappings[i].original_value);
    }

    // Bottom-up merge sort of positions: every merge copies each position once from one run
    // or the other, so the result is a permutation whatever the comparison answers.
    std::vector<std::size_t> order(n), buffer(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    // "9" comes before "10" as numbers, but "10" comes before "9a" by bytes, since one side is no
    // number. "1" and "1.0" are equal here and so stay in their incoming order.
    auto less = [&](std::size_t a, std::size_t b) {
        if (ranks[a] != ranks[b]) return ranks[a] < ranks[b];
        if (numbers[a] && numbers[b]) return *numbers[a] < *numbers[b];  // false both ways with a NaN
        return mappings[a].original_value < mappings[b].original_value;
    };
    // Runs double in length with each pass. With five mappings and a width of 2, the last block
    // starts at 4 and both bounds are clamped to 5, so its single position is just copied across.
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, n);
            const std::size_t hi = std::min(lo + 2 * width, n);
            // The right run gives its position only when it is strictly less; on a tie the left
            // one goes first, which makes the sort stable.
            std::size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) buffer[k++] = less(order[j], order[i]) ? order[j++] : order[i++];
            while (i < mid) buffer[k++] = order[i++];
            while (j < hi) buffer[k++] = order[j++];
        }
        // Leaves the finished pass in `order`, to be read by the next pass or by the final loop.
        order.swap(buffer);
    }
    std::vector<ValueMapping> sorted;
    sorted.reserve(n);
    // The mappings are moved only now, because the comparison reads their texts in place through
    // the positions.
    for (std::size_t i : order) sorted.push_back(std::move(mappings[i]));
    mappings = std::move(sorted);
}

ValueMappingMap value_mapping_map(const std::vector<ValueMapping>& mappings) {
    ValueMappingMap map;
    map.reserve(mappings.size());
    for (const ValueMapping& v : mappings) {
        // Skipping also means that a later empty value does not cancel an earlier one: "5" to "7"
        // followed by "5" to nothing still maps to "7".
        if (v.new_value.empty()) continue;  // no proposal: the property keeps its own value
        map.insert_or_assign(TextPair(v.property_type, v.original_value), std::string_view(v.new_value));
    }
    return map;
}

std::vector<ValueMapping> generate_value_mappings_of(const AppState& s) {
    const MovesByLabel moves = current_index_moves(s);
    auto [fresh, original, properties, type_mappings] =
        read_together(s.new_side.attributes, s.original_side.attributes, s.properties, s.type_mappings);
    // The context only refers to `moves` and the parts bound above, so they have to stay alive
    // until the generation returns. A null original list counts as absent, which switches off the
    // search by name.
    const ValueMappingContext context{*fresh, moves, original.get()};
    return generate_value_mappings_impl(*properties, context, *type_mappings);
}

MappingDiff<ValueMapping> diff_value_mappings_of(const AppState& s) {
    const MovesByLabel moves = current_index_moves(s);
    auto [fresh, original, properties, type_mappings, current] =
        read_together(s.new_side.attributes, s.original_side.attributes, s.properties, s.type_mappings, s.value_mappings);
    const ValueMappingContext context{*fresh, moves, original.get()};
    return diff_value_mappings(*properties, context, *type_mappings, *current);
}

std::vector<ValueMapping> apply_regenerated_value_mappings(AppState& s, Mutation& m, bool remove_orphans) {
    std::vector<ValueMapping> list = regenerated_value_mappings(diff_value_mappings_of(s), remove_orphans);
    // Passed without a move because the log line and the return still need the list. The store and
    // the dirty mark go through the same mutation.
    s.value_mappings.set(m, list);
    mark_dirty(s, m);
    log::info(kTarget, "Mapeamentos de valor re-gerados: {} (órfãos {})", list.size(),
              remove_orphans ? "removidos" : "mantidos");
    return list;
}

}  // namespace delva

/*
 * Keeps the user's work pointing at the same attributes when an attribute file is loaded again
 * with different indices. follow_reloaded_attribute_file matches the earlier file in the state
 * with the new one, moves the revision across and answers a remap of shown numbers. It must run
 * while the state still holds the earlier file. follow_index_remap then applies that remap to the
 * value mappings and granular replacements, and fills in the report.
 */
#include "engine/reload_follow_up.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/attribute_fields.hpp"
#include "engine/attribute_revision.hpp"
#include "engine/revision.hpp"
#include "engine/xml_rewrite.hpp"
#include "parsers/xml_reader.hpp"

namespace delva {

namespace {

using AttributeKey = std::pair<AttributeKind, std::uint32_t>;  // kind, file index
using Match = std::map<AttributeKey, std::uint32_t>;           // earlier file -> new file index

// Serves for GUIDs in one map and for trimmed names in the other. The kind is part of the key, so
// equal names in two kinds do not meet.
struct TextKey {
    AttributeKind kind;
    std::string text;
    bool operator==(const TextKey&) const = default;
};
struct TextKeyHash {
    std::size_t operator()(const TextKey& k) const {
        return std::hash<AttributeKind>()(k.kind) * 31 + std::hash<std::string>()(k.text);
    }
};

// Matches in two passes, GUIDs first and names for what is left, so a renamed attribute is still
// found by its GUID. An earlier attribute that neither pass places has no entry, which the callers
// treat as gone.
Match match_attributes(const AttributeFile& earlier, const AttributeFile& next) {
    std::unordered_map<TextKey, std::uint32_t, TextKeyHash> by_guid;
    std::unordered_map<TextKey, std::uint32_t, TextKeyHash> by_name;
    for (const XmlAttribute& a : next.attributes) {
        if (!a.guid.empty()) by_guid[{a.kind, a.guid}] = a.index;  // a later one replaces an earlier one
        // Unlike the GUID map, the first attribute with a given name keeps the entry.
        by_name.try_emplace({a.kind, std::string(xml::trim(a.name))}, a.index);
    }
    Match match;
    std::set<AttributeKey> used;
    std::vector<bool> matched(earlier.attributes.size(), false);
    for (std::size_t i = 0; i < earlier.attributes.size(); ++i) {
        const XmlAttribute& a = earlier.attributes[i];
        if (a.guid.empty()) continue;
        auto found = by_guid.find({a.kind, a.guid});
        if (found == by_guid.end()) continue;
        match[{a.kind, a.index}] = found->second;
        used.insert({a.kind, found->second});
        matched[i] = true;
    }
    for (std::size_t i = 0; i < earlier.attributes.size(); ++i) {
        if (matched[i]) continue;
        const XmlAttribute& a = earlier.attributes[i];
        auto found = by_name.find({a.kind, std::string(xml::trim(a.name))});
        // The insert also claims the new attribute. One already taken by GUID or by an earlier
        // name match is refused, so two earlier attributes of the same name do not both land on
        // it.
        if (found == by_name.end() || !used.insert({a.kind, found->second}).second) continue;
        match.emplace(AttributeKey{a.kind, a.index}, found->second);
    }
    return match;
}

// The revision's items moved to the new file's indices; what names no matched attribute is
// dropped and counted.
AttributeRevision carry_revision(const AttributeRevision& stored, const Match& match, std::uint64_t& dropped) {
    auto matched = [&match](const AttributeKind& kind, std::uint32_t index) -> std::optional<std::uint32_t> {
        auto it = match.find({kind, index});
        return it == match.end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
    };
    AttributeRevision carried;
    // Works on a copy, so the stored revision stays available for comparison. With a match of 4 to
    // 9, an edit whose original is 4 is carried with original 9 and its other members as they
    // were.
    for (AttributeEdit e : stored.edits) {
        auto to = matched(e.kind, e.original);
        if (!to) { ++dropped; continue; }
        e.original = *to;
        carried.edits.push_back(std::move(e));
    }
    for (FieldEdit f : stored.fields) {
        auto to = matched(f.kind, f.original);
        if (!to) { ++dropped; continue; }
        f.original = *to;
        carried.fields.push_back(std::move(f));
    }
    for (CreatedAttribute c : stored.created) {
        auto to = matched(c.kind, c.source);
        if (!to) { ++dropped; continue; }
        // Only the source moves; the id stays, and build_remap uses it to find the item again.
        c.source = *to;
        carried.created.push_back(std::move(c));
    }
    return carried;
}

// The remap between the earlier file with the stored revision and the new file with the
// carried one.
IndexRemap build_remap(const AttributeFile& earlier, const AttributeRevision& stored, const AttributeFile& next,
                       const AttributeRevision& carried, const Match& match) {
    std::vector<AttributeKind> kinds;
    std::set<AttributeKind> seen;
    for (const XmlAttribute& a : earlier.attributes) {
        if (seen.insert(a.kind).second) kinds.push_back(a.kind);
    }
    IndexRemap remap;
    for (const AttributeKind& kind : kinds) {
        // Values refer to the numbers shown after the revision's edits, not to raw file indices,
        // so both sides are compared through their index maps.
        const IndexMap old_shown = index_map_for_kind(stored.edits, earlier.attributes, kind);
        const IndexMap new_shown = index_map_for_kind(carried.edits, next.attributes, kind);
        KindRemap entries;
        for (const XmlAttribute& a : earlier.attributes) {
            if (a.kind != kind) continue;
            // Needs the index map to hold an entry for each attribute of this kind in the earlier
            // file.
            const std::uint32_t shown = old_shown.at(a.index);
            auto to = match.find({kind, a.index});
            if (to == match.end()) {
                entries[shown] = std::nullopt;
                continue;
            }
            auto now = new_shown.find(to->second);
            // Only a changed number gets an entry. Shown as 5 before and 7 now gives 5 to 7, shown
            // as 5 both times gives nothing, and an attribute without a match gives 5 to none.
            if (now != new_shown.end() && now->second != shown) entries[shown] = now->second;
        }
        for (const CreatedAttribute& c : stored.created) {
            if (c.kind != kind) continue;
            // Looked up by id because positions in the list shift once items have been dropped.
            auto kept = std::find_if(carried.created.begin(), carried.created.end(),
                                     [&c](const CreatedAttribute& k) { return k.id == c.id; });
            if (kept == carried.created.end()) {
                entries[c.index] = std::nullopt;
            } else if (kept->index != c.index) {
                entries[c.index] = kept->index;
            }
        }
        // Kinds without changes are left out, so an empty remap means that no number moved;
        // callers use that to skip work.
        if (!entries.empty()) remap.emplace(kind, std::move(entries));
    }
    return remap;
}

// A value that names an attribute follows it: `value` is the text of the field `key` of an
// attribute of `kind` whose XML is `raw`.
void follow_reference_value(const AttributeKind& kind, std::string_view raw, const std::string& key, std::string& value,
                            const IndexRemap& remap) {
    const FieldMap fields = flatten_xml_fields(raw);
    for (const FieldDescriptor& d : attribute_field_descriptors(kind, fields, {})) {
        // Only a field whose descriptor is a reference is followed. The remap is then chosen by
        // the kind the field points to, which can differ from the kind of the attribute that owns
        // it.
        if (d.key != key || d.field_type.variant != FieldType::Variant::Ref) continue;
        auto kind_remap = remap.find(d.field_type.kind);
        if (kind_remap == remap.end()) return;
        auto outcome = lookup_index_remap(kind_remap->second, value);
        // Rewritten only when the target has a new number. A reference to an attribute that is
        // gone keeps its text.
        if (outcome && *outcome) value = std::to_string(**outcome);
        return;
    }
}

// Runs after carry_revision, since the XML is looked up in the new file by the indices the carried
// items now have. A created attribute has no XML there, so its source's is used.
void follow_reference_values(AttributeRevision& carried, const AttributeFile& next, const IndexRemap& remap) {
    if (remap.empty()) return;
    auto raw_of = [&next](const AttributeKind& kind, std::uint32_t index) -> std::string_view {
        for (const XmlAttribute& a : next.attributes) {
            if (a.kind == kind && a.index == index) return a.raw;
        }
        return {};
    };
    for (FieldEdit& f : carried.fields) follow_reference_value(f.kind, raw_of(f.kind, f.original), f.key, f.value, remap);
    for (CreatedAttribute& c : carried.created) {
        const std::string_view raw = raw_of(c.kind, c.source);
        for (FieldValue& v : c.fields) follow_reference_value(c.kind, raw, v.key, v.value, remap);
    }
}

// Drops what the validation blames until the revision holds. Each pass drops at least one
// item, so it ends. A refusal that blames no item costs every field edit, uncounted.
void drop_until_valid(AttributeRevision& r, const AttributeFile& next, std::uint64_t& dropped) {
    for (;;) {
        auto valid = validate_attribute_revision(r, next);
        if (valid.ok()) return;
        const std::vector<RevisionItem>& items = valid.error().items;
        if (items.empty()) {
            r.fields.clear();
            return;
        }
        // Sets, because several complaints may name the same position and an item must be erased
        // only once.
        std::set<std::size_t> edits, fields, created;
        for (const RevisionItem& item : items) {
            auto& set = item.list == RevisionItem::List::Edits    ? edits
                        : item.list == RevisionItem::List::Fields ? fields
                                                                  : created;
            set.insert(item.position);
        }
        auto erase = [&dropped](auto& list, const std::set<std::size_t>& positions) {
            // Goes from the highest position down, so an erase does not shift those still to come:
            // with 1 and 3, item 3 goes first and item 1 is still in place.
            for (auto p = positions.rbegin(); p != positions.rend(); ++p) {
                if (*p >= list.size()) continue;
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(*p));
                ++dropped;
            }
        };
        const std::uint64_t before = dropped;
        erase(r.edits, edits);
        erase(r.fields, fields);
        erase(r.created, created);
        // Nothing was erased, so another pass would get the same answer; clearing the fields and
        // returning ends the loop.
        if (dropped == before) {
            r.fields.clear();
            return;
        }
    }
}

struct Followed {
    std::uint64_t followed = 0;
    std::uint64_t to_review = 0;
};

// Copies the list at the first hit only, and leaves the part unset when there is none, so a reload
// that affects nothing adds no change to the mutation.
template <class T, class TypeOf, class ValueOf, class ReviewOf>
Followed follow_list(Mutation& m, Part<std::vector<T>>& part, const PropertyTypes& types, const KindRemap& remap,
                     TypeOf type_of, ValueOf value_of, ReviewOf review_of) {
    std::shared_ptr<const std::vector<T>> stored = part.get();
    std::shared_ptr<std::vector<T>> next;
    Followed counts;
    for (std::size_t i = 0; i < stored->size(); ++i) {
        const T& item = (*stored)[i];
        if (!types.count(type_of(item))) continue;
        // Reads from the stored list and looks each item up once, so a swap works: with 5 to 7 and
        // 7 to 5, "5" becomes "7" and is not turned back.
        auto outcome = lookup_index_remap(remap, value_of(item));
        if (!outcome) continue;
        if (!next) next = std::make_shared<std::vector<T>>(*stored);
        T& changed = (*next)[i];
        if (*outcome) {
            value_of(changed) = std::to_string(**outcome);
            // A followed value also loses an earlier review mark, while a value whose attribute is
            // gone keeps its text and gains the mark.
            review_of(changed) = false;
            ++counts.followed;
        } else {
            review_of(changed) = true;
            ++counts.to_review;
        }
    }
    if (next) part.set(m, std::shared_ptr<const std::vector<T>>(std::move(next)));
    return counts;
}

}  // namespace

// There are three answers. The outer none means that the text is no index or that its number did
// not change; an inner none means that the attribute is gone; otherwise it holds the new number.
std::optional<RemapOutcome> lookup_index_remap(const KindRemap& remap, std::string_view text) {
    std::optional<std::uint32_t> index = read_index_text(text);
    if (!index) return std::nullopt;
    auto it = remap.find(*index);
    if (it == remap.end()) return std::nullopt;
    return it->second;
}

ReloadFollowUp follow_reloaded_attribute_file(AppState& s, Mutation& m, const AttributeFile& new_file) {
    ReloadFollowUp out;
    const std::shared_ptr<const AttributeFile> earlier = s.side(AttributeSide::New).file.get();
    // With no earlier file there is nothing to compare, so the revision stays as it is and the
    // remap is empty.
    if (!earlier) return out;
    const std::shared_ptr<const AttributeRevision> stored = s.attribute_revision.get();

    const Match match = match_attributes(*earlier, new_file);
    AttributeRevision carried = carry_revision(*stored, match, out.revision_dropped);
    // The references follow with the numbering the carried items give; an item the validation
    // then drops only changes the numbering of its own attribute.
    follow_reference_values(carried, new_file, build_remap(*earlier, *stored, new_file, carried, match));
    drop_until_valid(carried, new_file, out.revision_dropped);
    // Built a second time because dropped edits or created attributes alter the shown numbers. The
    // values outside the revision must follow the numbering that is really stored.
    out.remap = build_remap(*earlier, *stored, new_file, carried, match);

    if (carried != *stored) s.attribute_revision.set(m, std::move(carried));
    return out;
}

void follow_index_remap(AppState& s, Mutation& m, const ReloadFollowUp& follow_up, ImportReport& report) {
    std::uint64_t followed = 0, values_to_review = 0, granular_to_review = 0;
    for (const auto& [kind, remap] : follow_up.remap) {
        const PropertyTypes types = property_types_for_kind(s, attribute_kind_label(kind));
        // No property type in the state belongs to this kind, so no mapping or replacement can
        // name its attributes.
        if (types.empty()) continue;
        const Followed mappings = follow_list(
            m, s.value_mappings, types, remap, [](const ValueMapping& v) -> const std::string& { return v.property_type; },
            [](auto& v) -> auto& { return v.new_value; }, [](auto& v) -> auto& { return v.needs_review; });
        const Followed granular = follow_list(
            m, s.granular_replacements, types, remap,
            [](const GranularReplacement& g) -> const std::string& { return g.property_type; },
            [](auto& g) -> auto& { return g.new_value; }, [](auto& g) -> auto& { return g.needs_review; });
        followed += mappings.followed + granular.followed;
        values_to_review += mappings.to_review;
        granular_to_review += granular.to_review;
    }
    // Dropped revision items clear the statistics even when no number moved.
    if (!follow_up.remap.empty() || follow_up.revision_dropped > 0) s.processing_stats.clear(m);
    report.revision_dropped = follow_up.revision_dropped;
    report.values_followed = followed;
    report.values_to_review = values_to_review;
    report.granular_to_review = granular_to_review;
}

}  // namespace delva

#pragma once

// The field model of attributes: which fields each kind of attribute offers the review page
// (the descriptor tables), their current values in display form, the check of a typed value,
// and the turning of field edits into writes of the raw XML, the values kept in step with them
// included (a composite's total thickness, the twin entries of a profile zone). Everything is
// derived from the attribute's own XML, read again on every call; nothing here keeps state.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "models/revision.hpp"
#include "engine/xml_rewrite.hpp"
#include "models/attribute_kind.hpp"
#include "models/field_descriptor.hpp"
#include "parsers/attribute_file.hpp"
#include "util/result.hpp"

namespace delva {

// Layer index -> layer name, for the headings of a layer combination's blocks.
using LayerNames = std::unordered_map<std::uint32_t, std::string>;

// Old index -> index under a list of renumbering edits.
using IndexMap = std::unordered_map<std::uint32_t, std::uint32_t>;

// One attribute an attribute refers to through a reference field.
struct AttributeReference {
    std::string key;  // the field path of the reference field
    AttributeKind kind;
    std::uint32_t index = 0;

    bool operator==(const AttributeReference&) const = default;
};

// One field edit: a field path and the value as the user typed it.
using FieldEditText = std::pair<std::string, std::string>;

// The fields an attribute of `kind` offers, in display order, with empty values. Only the
// fields whose element the attribute has are listed; pen tables and unknown kinds have none.
std::vector<FieldDescriptor> attribute_field_descriptors(const AttributeKind& kind, const FieldMap& fields,
                                                         const LayerNames& layer_names);

// The zones of a profile: the entry paths of its hatch entries, grouped by their UniqueId
// text, in sorted order. The first path of a group is the one the zone's fields address.
std::vector<std::vector<std::string>> hatch_entry_groups(const FieldMap& fields);

struct HatchEntryKey {
    std::string prefix;      // the path up to the hatchObjectsEntry segment
    std::uint64_t entry = 0; // its sibling count
    std::string id;          // the UniqueId text

    bool operator==(const HatchEntryKey&) const = default;
};

// A path that ends in "hatchObjectsEntry#n/UniqueId#0", split; none for any other path.
std::optional<HatchEntryKey> parse_hatch_entry_key(std::string_view path, std::string_view value);

// Six digits after the point at most, trailing zeros dropped: 100, 0.25, 0.333333, 0.
std::string format_number(double value);

// The descriptors with their current values in display form. `emptied` names fields that an
// edit emptied: such an element is written as a start and an end tag with nothing between,
// which the walk does not list, yet it is still there, empty, and must stay editable.
std::vector<FieldDescriptor> read_attribute_fields(const AttributeKind& kind, std::string_view raw,
                                                   const LayerNames& layer_names,
                                                   std::span<const std::string> emptied = {});

// The accepted form of a typed value, or the message that refuses it.
Result<std::string> check_field_value(const FieldType& type, std::string_view value);

// The raw text with the edits applied (each checked and converted to the stored form), or the
// message of the first edit refused, in which case nothing is written.
Result<std::string> field_edits_to_paths(const AttributeKind& kind, std::string_view raw,
                                         const std::vector<FieldEditText>& edits);

// Copies every write below a zone's first entry to the zone's other entries.
void hatch_entry_fields(const FieldMap& fields, FieldWrites& writes);

// The attributes that the reference fields of an attribute name, in field order.
std::vector<AttributeReference> attribute_references(const AttributeKind& kind, std::string_view raw);

// Where each attribute of `kind` ends up under the renumbering edits (the last edit of an
// attribute wins; attributes without an edit keep their index).
IndexMap index_map_for_kind(const std::vector<AttributeEdit>& edits, const std::vector<XmlAttribute>& attributes,
                            const AttributeKind& kind);

}  // namespace delva

#pragma once

// One editable (or shown-only) field of an attribute as the review page draws it: its field
// path, the text keys of its label, hint and group, its type with the type's parameters, and
// its current value in display form. The descriptor table per kind is built in
// engine/attribute_fields; this is only the record and its JSON form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/attribute_kind.hpp"
#include "models/json_record.hpp"

namespace delva {

// The type of a field with its parameters. Only the parameters of the variant mean anything;
// the others keep their defaults, so two types of the same variant and parameters are equal.
struct FieldType {
    // Declaration order is the JSON variant order (used in "unknown variant" messages).
    enum class Variant : std::uint8_t {
        Text,
        Int,
        Range,     // min, max
        Priority,  // shown 0 to 999, stored as a raw number
        Percent,   // shown 0 to 100, stored as a fraction
        ReadOnly,
        Bitmask,   // bit_options; shown only
        Float,     // unit
        Bool,
        Pen,       // allow_none
        Ref,       // kind, allow_none
        Color16,
        Enum,      // options
        Flags,     // options, allow_empty
    };
    using BitOption = std::pair<std::uint32_t, std::string>;  // bit, label

    Variant variant = Variant::Text;
    std::int64_t min = 0;
    std::int64_t max = 0;
    std::vector<BitOption> bit_options;
    std::optional<std::string> unit;
    AttributeKind kind;
    bool allow_none = false;
    std::vector<std::string> options;
    bool allow_empty = false;

    static FieldType text() { return {}; }
    static FieldType integer() { return of(Variant::Int); }
    static FieldType range(std::int64_t lo, std::int64_t hi) {
        FieldType t = of(Variant::Range);
        t.min = lo;
        t.max = hi;
        return t;
    }
    static FieldType priority() { return of(Variant::Priority); }
    static FieldType percent() { return of(Variant::Percent); }
    static FieldType read_only() { return of(Variant::ReadOnly); }
    static FieldType bitmask(std::vector<BitOption> bits) {
        FieldType t = of(Variant::Bitmask);
        t.bit_options = std::move(bits);
        return t;
    }
    static FieldType floating(std::optional<std::string> unit_text) {
        FieldType t = of(Variant::Float);
        t.unit = std::move(unit_text);
        return t;
    }
    static FieldType boolean() { return of(Variant::Bool); }
    static FieldType pen(bool allow_none_value) {
        FieldType t = of(Variant::Pen);
        t.allow_none = allow_none_value;
        return t;
    }
    static FieldType ref(AttributeKind ref_kind, bool allow_none_value) {
        FieldType t = of(Variant::Ref);
        t.kind = std::move(ref_kind);
        t.allow_none = allow_none_value;
        return t;
    }
    static FieldType color16() { return of(Variant::Color16); }
    static FieldType enumeration(std::vector<std::string> names) {
        FieldType t = of(Variant::Enum);
        t.options = std::move(names);
        return t;
    }
    static FieldType flags(std::vector<std::string> names, bool allow_empty_value) {
        FieldType t = of(Variant::Flags);
        t.options = std::move(names);
        t.allow_empty = allow_empty_value;
        return t;
    }

    bool operator==(const FieldType&) const = default;

private:
    static FieldType of(Variant v) {
        FieldType t;
        t.variant = v;
        return t;
    }
};

// The JSON name of a variant: "text", "int", "range", … "readOnly", … "color16", "enum", "flags".
std::string_view field_type_name(FieldType::Variant variant);

struct FieldDescriptor {
    std::string key;                          // the field path; also the key of its edits
    std::string label;                        // text key, "review.fields.…"
    std::optional<std::string> label_param;   // replaces "{n}" in the label's text
    std::optional<std::string> hint;          // text key of an explanation
    std::optional<std::string> group;         // text key of the heading of the field's block
    std::optional<std::string> group_param;   // replaces "{n}" in the group's text
    FieldType field_type;
    std::string value;                        // display form; empty in bare descriptor lists

    bool operator==(const FieldDescriptor&) const = default;
};

}  // namespace delva

// An object whose first member "type" names the variant, then the variant's parameters in
// order: {"type":"range","min":0,"max":100}, {"type":"float","unit":null},
// {"type":"bitmask","options":[[1,"ProfileWall"]]}. Reading takes the members in any order,
// skips unknown ones and names a missing parameter.
template <>
struct delva::json::Codec<delva::FieldType> {
    static Result<delva::FieldType, Error> read(const Value& v);
    static void write(Writer& w, const delva::FieldType& t);
    static std::string expecting() { return "internally tagged enum FieldType"; }
};

// Every member is always written; an absent optional one as null.
template <>
struct delva::json::RecordInfo<delva::FieldDescriptor> {
    static constexpr std::string_view name = "FieldDescriptor";
    static constexpr auto members = std::make_tuple(
        field("key", &FieldDescriptor::key),
        field("label", &FieldDescriptor::label),
        optional("labelParam", &FieldDescriptor::label_param),
        optional("hint", &FieldDescriptor::hint),
        optional("group", &FieldDescriptor::group),
        optional("groupParam", &FieldDescriptor::group_param),
        field("fieldType", &FieldDescriptor::field_type),
        field("value", &FieldDescriptor::value));
};

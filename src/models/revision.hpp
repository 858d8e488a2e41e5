#pragma once

// The user's changes to the new attribute file, held beside it rather than made in it: the
// pen revision (the arrangement of the 255-pen grid and per-pen edits) and the attribute
// revision (renumbered or renamed attributes, edited fields, created copies). Reading checks
// no reference; the revision commands check a revision against the file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/attribute_kind.hpp"
#include "models/color.hpp"
#include "models/json_record.hpp"

namespace delva {

struct PenEdit {
    std::uint32_t table = 0;  // index of the pen set
    std::uint32_t pen = 0;    // pen number as loaded, 1 to 255; the edit follows the pen
    std::optional<double> width;
    std::optional<Color> color;
    std::optional<std::string> description;

    bool operator==(const PenEdit&) const = default;
};

struct PenRevision {
    // Empty: the identity. Otherwise 255 entries; entry p (from 1) is the loaded pen that
    // position p shows.
    std::vector<std::uint32_t> slots;
    std::vector<PenEdit> edits;

    bool operator==(const PenRevision&) const = default;
};

struct AttributeEdit {
    AttributeKind kind;
    std::uint32_t original = 0;  // index in the new file as loaded
    std::uint32_t index = 0;     // new index
    std::string name;            // new name

    bool operator==(const AttributeEdit&) const = default;
};

struct FieldEdit {
    AttributeKind kind;
    std::uint32_t original = 0;
    std::string key;    // field path inside the attribute's XML
    std::string value;  // the new value as text

    bool operator==(const FieldEdit&) const = default;
};

struct FieldValue {
    std::string key;
    std::string value;

    bool operator==(const FieldValue&) const = default;
};

struct CreatedAttribute {
    AttributeKind kind;
    std::string id;            // unique within the revision
    std::uint32_t source = 0;  // the attribute of the same kind whose XML is copied
    std::uint32_t index = 0;
    std::string name;
    std::string guid;
    std::vector<FieldValue> fields;  // where the copy differs from its source

    bool operator==(const CreatedAttribute&) const = default;
};

struct AttributeRevision {
    std::vector<AttributeEdit> edits;
    std::vector<FieldEdit> fields;
    std::vector<CreatedAttribute> created;

    bool operator==(const AttributeRevision&) const = default;
};

// The answer of set_pen_revision: pens whose grid position changed, and the values that
// propagation rewrote (0 when it is off).
struct PenRevisionResult {
    std::uint64_t moved_pens = 0;
    std::uint64_t value_mappings_updated = 0;
    std::uint64_t granular_updated = 0;

    bool operator==(const PenRevisionResult&) const = default;
};

// The answer of set_attribute_revision: index moves over all kinds (counted whether or not
// propagation is on), and the values that propagation rewrote.
struct AttributeRevisionResult {
    std::uint64_t moved = 0;
    std::uint64_t value_mappings_updated = 0;
    std::uint64_t granular_updated = 0;

    bool operator==(const AttributeRevisionResult&) const = default;
};

}  // namespace delva

// The optional members of PenEdit are defaulted, not plain optional: they may also be left
// off the end of the array form, and are always written (none as null).
template <>
struct delva::json::RecordInfo<delva::PenEdit> {
    static constexpr std::string_view name = "PenEdit";
    static constexpr auto members = std::make_tuple(
        field("table", &PenEdit::table),
        field("pen", &PenEdit::pen),
        defaulted("width", &PenEdit::width),
        defaulted("color", &PenEdit::color),
        defaulted("description", &PenEdit::description));
};

template <>
struct delva::json::RecordInfo<delva::PenRevision> {
    static constexpr std::string_view name = "PenRevision";
    static constexpr auto members = std::make_tuple(
        defaulted("slots", &PenRevision::slots),
        defaulted("edits", &PenRevision::edits));
};

template <>
struct delva::json::RecordInfo<delva::AttributeEdit> {
    static constexpr std::string_view name = "AttributeEdit";
    static constexpr auto members = std::make_tuple(
        field("kind", &AttributeEdit::kind),
        field("original", &AttributeEdit::original),
        field("index", &AttributeEdit::index),
        field("name", &AttributeEdit::name));
};

template <>
struct delva::json::RecordInfo<delva::FieldEdit> {
    static constexpr std::string_view name = "FieldEdit";
    static constexpr auto members = std::make_tuple(
        field("kind", &FieldEdit::kind),
        field("original", &FieldEdit::original),
        field("key", &FieldEdit::key),
        field("value", &FieldEdit::value));
};

template <>
struct delva::json::RecordInfo<delva::FieldValue> {
    static constexpr std::string_view name = "FieldValue";
    static constexpr auto members = std::make_tuple(
        field("key", &FieldValue::key),
        field("value", &FieldValue::value));
};

template <>
struct delva::json::RecordInfo<delva::CreatedAttribute> {
    static constexpr std::string_view name = "CreatedAttribute";
    static constexpr auto members = std::make_tuple(
        field("kind", &CreatedAttribute::kind),
        field("id", &CreatedAttribute::id),
        field("source", &CreatedAttribute::source),
        field("index", &CreatedAttribute::index),
        field("name", &CreatedAttribute::name),
        field("guid", &CreatedAttribute::guid),
        defaulted("fields", &CreatedAttribute::fields));
};

template <>
struct delva::json::RecordInfo<delva::AttributeRevision> {
    static constexpr std::string_view name = "AttributeRevision";
    static constexpr auto members = std::make_tuple(
        defaulted("edits", &AttributeRevision::edits),
        defaulted("fields", &AttributeRevision::fields),
        defaulted("created", &AttributeRevision::created));
};

template <>
struct delva::json::RecordInfo<delva::PenRevisionResult> {
    static constexpr std::string_view name = "PenRevisionResult";
    static constexpr auto members = std::make_tuple(
        field("movedPens", &PenRevisionResult::moved_pens),
        field("valueMappingsUpdated", &PenRevisionResult::value_mappings_updated),
        field("granularUpdated", &PenRevisionResult::granular_updated));
};

template <>
struct delva::json::RecordInfo<delva::AttributeRevisionResult> {
    static constexpr std::string_view name = "AttributeRevisionResult";
    static constexpr auto members = std::make_tuple(
        field("moved", &AttributeRevisionResult::moved),
        field("valueMappingsUpdated", &AttributeRevisionResult::value_mappings_updated),
        field("granularUpdated", &AttributeRevisionResult::granular_updated));
};

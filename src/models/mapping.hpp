#pragma once

// Type mappings (which attribute family the values of a property type name) and value
// mappings (the new value of one original value of one property type).

#include <array>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/json_record.hpp"
#include "util/result.hpp"

namespace delva {

struct TypeMapping {
    std::string id;
    std::string property_type;   // as a Property's "type"
    std::string attribute_type;  // a kind label, "Pens", or empty when the type names no attribute

    bool operator==(const TypeMapping&) const = default;
};

struct ValueMapping {
    std::string id;
    std::string property_type;
    std::string original_value;  // in the value's text form
    std::string new_value;       // empty: the mapping gives no value
    bool needs_review = false;   // its attribute is gone since the new file was reloaded

    bool operator==(const ValueMapping&) const = default;
};

// The stored forms of "type_mappings.json" and "value_mappings.json".
struct TypeMappingList {
    std::vector<TypeMapping> items;

    bool operator==(const TypeMappingList&) const = default;
};

struct ValueMappingList {
    std::vector<ValueMapping> items;

    bool operator==(const ValueMappingList&) const = default;
};

// The preview of a regeneration of type or value mappings: the mappings that would be made,
// those that would be kept, and those left without any property of their type.
template <class T>
struct MappingDiff {
    std::vector<T> added;
    std::vector<T> kept;
    std::vector<T> orphaned;

    bool operator==(const MappingDiff&) const = default;
};

// Kept, then added, then (unless dropped) the orphaned mappings: the list a regeneration sorts.
template <class T>
std::vector<T> merged_mappings(MappingDiff<T> diff, bool with_orphans) {
    std::vector<T> out = std::move(diff.kept);
    out.insert(out.end(), std::make_move_iterator(diff.added.begin()), std::make_move_iterator(diff.added.end()));
    if (with_orphans) {
        out.insert(out.end(), std::make_move_iterator(diff.orphaned.begin()), std::make_move_iterator(diff.orphaned.end()));
    }
    return out;
}

// The property types that have an attribute kind of their own, with that kind's label:
// PenColor to Pens, FillPattern to Fills, LineType to Line Types, Material to Surfaces,
// BuildingMaterial to Building Materials, Profile to Profiles.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kDefaultTypeKinds{{
    {"PenColor", "Pens"},
    {"FillPattern", "Fills"},
    {"LineType", "Line Types"},
    {"Material", "Surfaces"},
    {"BuildingMaterial", "Building Materials"},
    {"Profile", "Profiles"},
}};

// The six rows of kDefaultTypeKinds that every project starts with, each with a fresh id.
std::vector<TypeMapping> default_type_mappings();

// The compact text of a value-mapping list. Equal lists give equal bytes, which the state
// fingerprint relies on.
std::string serialize_value_mapping_list(const std::vector<ValueMapping>& mappings);

}  // namespace delva

template <>
struct delva::json::RecordInfo<delva::TypeMapping> {
    static constexpr std::string_view name = "TypeMapping";
    static constexpr auto members = std::make_tuple(
        field("id", &TypeMapping::id),
        field("tipoPropriedade", &TypeMapping::property_type),
        field("tipoAtributo", &TypeMapping::attribute_type));
};

template <>
struct delva::json::RecordInfo<delva::ValueMapping> {
    static constexpr std::string_view name = "ValueMapping";
    static constexpr auto members = std::make_tuple(
        field("id", &ValueMapping::id),
        field("tipoPropriedade", &ValueMapping::property_type),
        field("valorOriginal", &ValueMapping::original_value),
        field("valorNovo", &ValueMapping::new_value),
        defaulted("needsReview", &ValueMapping::needs_review));
};

template <>
struct delva::json::RecordInfo<delva::TypeMappingList> {
    static constexpr std::string_view name = "TypeMappingList";
    static constexpr auto members = std::make_tuple(field("items", &TypeMappingList::items));
};

template <>
struct delva::json::RecordInfo<delva::ValueMappingList> {
    static constexpr std::string_view name = "ValueMappingList";
    static constexpr auto members = std::make_tuple(field("items", &ValueMappingList::items));
};

template <class T>
struct delva::json::RecordInfo<delva::MappingDiff<T>> {
    static constexpr std::string_view name = "MappingDiff";
    static constexpr auto members = std::make_tuple(
        field("added", &delva::MappingDiff<T>::added),
        field("kept", &delva::MappingDiff<T>::kept),
        field("orphaned", &delva::MappingDiff<T>::orphaned));
};

namespace delva {

// The "items" lists of the two stored wrappers.
inline Result<std::vector<TypeMapping>, json::Error> deserialize_type_mappings(const json::Value& items) {
    return json::from_value<std::vector<TypeMapping>>(items);
}
inline Result<std::vector<ValueMapping>, json::Error> deserialize_value_mappings(const json::Value& items) {
    return json::from_value<std::vector<ValueMapping>>(items);
}

}  // namespace delva

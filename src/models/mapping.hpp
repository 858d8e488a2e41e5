#pragma once

// Type mappings (which attribute family the values of a property type name) and value
// mappings (the new value of one original value of one property type).

#include <string>
#include <string_view>
#include <vector>

#include "models/json_record.hpp"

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

// The six rows every project starts with, each with a fresh id: PenColor to Pens,
// FillPattern to Fills, LineType to Line Types, Material to Surfaces, BuildingMaterial to
// Building Materials, Profile to Profiles.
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

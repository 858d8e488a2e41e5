#pragma once

// One row of a side's attribute list: the pens of the selected pen set and every attribute
// of the file, as the front end shows, filters and offers them as mapping targets.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/attribute_kind.hpp"
#include "models/color.hpp"
#include "models/json_record.hpp"

namespace delva {

// The two sides of the comparison: the original attribute file and the new one.
enum class AttributeSide : std::uint8_t { Original, New };

inline AttributeSide side_of(bool is_original) { return is_original ? AttributeSide::Original : AttributeSide::New; }

// The row type of the pens of the selected pen set (they are not shown under "Pen Tables").
inline constexpr std::string_view kPensRowType = "Pens";

struct Attribute {
    std::string id;           // fresh version-4 UUID at every rebuild of the list
    std::string type;         // "Pens" or the kind's label
    std::string index;        // decimal; "-1" and "0" for the pseudo rows
    std::string description;  // "X" for the pseudo rows
    Color color;              // 0, 0, 0 but for pens
    bool in_use = false;

    bool operator==(const Attribute&) const = default;
};

// The stored form of one side's list in the project file.
struct AttributeList {
    std::vector<Attribute> items;

    bool operator==(const AttributeList&) const = default;
};

}  // namespace delva

template <>
struct delva::json::RecordInfo<delva::Attribute> {
    static constexpr std::string_view name = "Attribute";
    static constexpr auto members = std::make_tuple(
        field("id", &Attribute::id),
        field("type", &Attribute::type),
        field("index", &Attribute::index),
        field("description", &Attribute::description),
        field("color", &Attribute::color),
        field("in_use", &Attribute::in_use));
};

template <>
struct delva::json::RecordInfo<delva::AttributeList> {
    static constexpr std::string_view name = "AttributeList";
    static constexpr auto members = std::make_tuple(field("items", &AttributeList::items));
};

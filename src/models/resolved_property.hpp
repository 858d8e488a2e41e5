#pragma once

// A property row with the value the processing gives it and where that value comes from. Answers
// are written compact with every member in declaration order; the few members that are left out
// or written as null are marked in the table.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/json_record.hpp"
#include "models/search_result.hpp"

namespace delva {

// One row of get_properties_with_resolved_values.
struct ResolvedPropertyRow {
    std::string meaning;
    std::string type;
    std::string value;           // text form of the property's own value
    std::string resolved_value;  // the effective value
    bool is_changed = false;

    bool operator==(const ResolvedPropertyRow&) const = default;
};

}  // namespace delva

template <>
struct delva::json::RecordInfo<delva::ResolvedPropertyRow> {
    static constexpr std::string_view name = "ResolvedPropertyRow";
    static constexpr auto members = std::make_tuple(
        field("meaning", &ResolvedPropertyRow::meaning),
        field("type", &ResolvedPropertyRow::type),
        field("value", &ResolvedPropertyRow::value),
        field("resolved_value", &ResolvedPropertyRow::resolved_value),
        field("is_changed", &ResolvedPropertyRow::is_changed));
};

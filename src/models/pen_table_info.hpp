#pragma once

// One pen table of a side's attribute file, as the pen-table list shows it.

#include <cstdint>
#include <string>
#include <string_view>

#include "models/json_record.hpp"

namespace delva {

// One pen table of a side's file, as get_pen_tables lists it.
struct PenTableInfo {
    std::uint32_t index = 0;
    std::string name;
    std::uint64_t pen_count = 0;
    bool selected = false;  // the side's remembered table

    bool operator==(const PenTableInfo&) const = default;
};

}  // namespace delva

template <>
struct delva::json::RecordInfo<delva::PenTableInfo> {
    static constexpr std::string_view name = "PenTableInfo";
    static constexpr auto members = std::make_tuple(
        field("index", &PenTableInfo::index),
        field("name", &PenTableInfo::name),
        field("penCount", &PenTableInfo::pen_count),
        field("selected", &PenTableInfo::selected));
};

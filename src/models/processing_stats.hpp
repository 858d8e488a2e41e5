#pragma once

// The figures of the last processing. Answers are written compact with every member in
// declaration order; the few members that are left out or written as null are marked in the
// table.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/json_record.hpp"

namespace delva {

struct ProcessingStats {
    std::uint64_t total_properties = 0;
    std::uint64_t properties_changed = 0;
    std::uint64_t types_count = 0;
    std::uint64_t processing_time_ms = 0;

    bool operator==(const ProcessingStats&) const = default;
};

}  // namespace delva

template <>
struct delva::json::RecordInfo<delva::ProcessingStats> {
    static constexpr std::string_view name = "ProcessingStats";
    static constexpr auto members = std::make_tuple(
        field("total_properties", &ProcessingStats::total_properties),
        field("properties_changed", &ProcessingStats::properties_changed),
        field("types_count", &ProcessingStats::types_count),
        field("processing_time_ms", &ProcessingStats::processing_time_ms));
};

#pragma once

// What the consistency check found. Answers are written compact with every member in declaration
// order; the few members that are left out or written as null are marked in the table.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/json_record.hpp"

namespace delva {

struct ConsistencyReport {
    std::uint64_t orphaned_granular_count = 0;
    std::vector<std::string> orphaned_granular_meanings;
    std::vector<std::string> orphaned_value_mapping_types;
    bool is_consistent = true;

    bool operator==(const ConsistencyReport&) const = default;
};

}  // namespace delva

template <>
struct delva::json::RecordInfo<delva::ConsistencyReport> {
    static constexpr std::string_view name = "ConsistencyReport";
    static constexpr auto members = std::make_tuple(
        field("orphanedGranularCount", &ConsistencyReport::orphaned_granular_count),
        field("orphanedGranularMeanings", &ConsistencyReport::orphaned_granular_meanings),
        field("orphanedValueMappingTypes", &ConsistencyReport::orphaned_value_mapping_types),
        field("isConsistent", &ConsistencyReport::is_consistent));
};

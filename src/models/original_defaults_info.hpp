#pragma once

// The summary of the saved original defaults. Answers are written compact with every member in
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

// The summary of the saved original defaults.
struct OriginalDefaultsInfo {
    std::string source_name;
    std::string saved_at;
    std::uint64_t pen_table_count = 0;
    std::uint64_t attribute_count = 0;

    bool operator==(const OriginalDefaultsInfo&) const = default;
};

}  // namespace delva

template <>
struct delva::json::RecordInfo<delva::OriginalDefaultsInfo> {
    static constexpr std::string_view name = "OriginalDefaultsInfo";
    static constexpr auto members = std::make_tuple(
        field("sourceName", &OriginalDefaultsInfo::source_name),
        field("savedAt", &OriginalDefaultsInfo::saved_at),
        field("penTableCount", &OriginalDefaultsInfo::pen_table_count),
        field("attributeCount", &OriginalDefaultsInfo::attribute_count));
};

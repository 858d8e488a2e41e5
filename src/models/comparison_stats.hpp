#pragma once

// How many loaded properties the processing would change. Answers are written compact with every
// member in declaration order; the few members that are left out or written as null are marked in
// the table.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/json_record.hpp"

namespace delva {

struct TypeChangeStats {
    std::string property_type;
    std::uint64_t total = 0;
    std::uint64_t changed = 0;

    bool operator==(const TypeChangeStats&) const = default;
};

// How many loaded properties the processing would change, in all and per type.
struct ComparisonStats {
    std::uint64_t total = 0;
    std::uint64_t changed = 0;
    std::uint64_t unchanged = 0;  // total minus changed
    std::vector<TypeChangeStats> by_type;

    bool operator==(const ComparisonStats&) const = default;
};

}  // namespace delva

template <>
struct delva::json::RecordInfo<delva::TypeChangeStats> {
    static constexpr std::string_view name = "TypeChangeStats";
    static constexpr auto members = std::make_tuple(
        field("property_type", &TypeChangeStats::property_type),
        field("total", &TypeChangeStats::total),
        field("changed", &TypeChangeStats::changed));
};

template <>
struct delva::json::RecordInfo<delva::ComparisonStats> {
    static constexpr std::string_view name = "ComparisonStats";
    static constexpr auto members = std::make_tuple(
        field("total", &ComparisonStats::total),
        field("changed", &ComparisonStats::changed),
        field("unchanged", &ComparisonStats::unchanged),
        field("by_type", &ComparisonStats::by_type));
};

#pragma once

// A hit of a search over the loaded properties. Answers are written compact with every member in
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

enum class ResolutionSource : std::uint8_t { Original, ValueMapping, GranularFavorite, GranularManual };

// One hit of a search over the loaded properties.
struct SearchResult {
    std::uint64_t index = 0;  // position in the loaded property list
    std::string meaning;
    std::string property_type;
    std::string current_value;
    std::uint64_t match_start = 0;  // byte offsets into the meaning
    std::uint64_t match_end = 0;    // one past the last matched byte
    std::optional<std::string> resolved_value;            // left out when none
    std::optional<ResolutionSource> resolution_source;  // left out when none

    bool operator==(const SearchResult&) const = default;
};

}  // namespace delva

template <>
struct delva::json::EnumInfo<delva::ResolutionSource> {
    static constexpr std::string_view name = "ResolutionSource";
    static constexpr auto variants = std::array{
        std::pair{delva::ResolutionSource::Original, std::string_view("original")},
        std::pair{delva::ResolutionSource::ValueMapping, std::string_view("value_mapping")},
        std::pair{delva::ResolutionSource::GranularFavorite, std::string_view("granular_favorite")},
        std::pair{delva::ResolutionSource::GranularManual, std::string_view("granular_manual")}};
};

template <>
struct delva::json::RecordInfo<delva::SearchResult> {
    static constexpr std::string_view name = "SearchResult";
    static constexpr auto members = std::make_tuple(
        field("index", &SearchResult::index),
        field("meaning", &SearchResult::meaning),
        field("property_type", &SearchResult::property_type),
        field("current_value", &SearchResult::current_value),
        field("match_start", &SearchResult::match_start),
        field("match_end", &SearchResult::match_end),
        optional_omitted("resolved_value", &SearchResult::resolved_value),
        optional_omitted("resolution_source", &SearchResult::resolution_source));
};

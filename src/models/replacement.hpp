#pragma once

// Granular replacements: a new value for one property, from a favourite or a manual edit.
// Stored and saved as a bare JSON array, without a wrapper record.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/json_record.hpp"
#include "util/result.hpp"

namespace delva {

enum class ReplacementSource : std::uint8_t { Favorite, Manual };

struct GranularReplacement {
    std::string meaning;        // the replaced property's meaning
    std::string property_type;  // the replaced property's type
    std::string new_value;      // in the value's text form
    ReplacementSource source = ReplacementSource::Manual;
    bool needs_review = false;  // its attribute is gone since the new file was reloaded

    bool operator==(const GranularReplacement&) const = default;
};

// One entry of a meaning's stack of replacements, as the summary shows it.
struct GranularLayer {
    std::string value;  // the entry's new_value
    ReplacementSource source = ReplacementSource::Manual;
    bool winning = false;  // true for the entry that takes effect only

    bool operator==(const GranularLayer&) const = default;
};

// The replacements of one meaning, with the one that takes effect.
struct GranularGroup {
    std::string meaning;
    std::string property_type;  // the winner's
    std::string winning_value;
    ReplacementSource winning_source = ReplacementSource::Manual;
    std::vector<GranularLayer> layers;  // the winner first
    bool needs_review = false;          // the winner's

    bool operator==(const GranularGroup&) const = default;
};

// The answer of get_granular_summary.
struct GranularSummary {
    std::uint64_t favorites_count = 0;
    std::uint64_t manual_count = 0;
    std::uint64_t total_entries = 0;
    std::vector<GranularGroup> groups;  // one per distinct meaning, sorted by meaning

    bool operator==(const GranularSummary&) const = default;
};

// "favorite" or "manual".
std::string_view replacement_source_name(ReplacementSource source);
// The source of that exact name, or none.
std::optional<ReplacementSource> replacement_source_from_name(std::string_view name);

// Writes the member "source" with its value.
void write_source_field(json::Writer& w, ReplacementSource source);

// Compact (command answers, the state fingerprint: equal lists give equal bytes) and indented
// (the project entry and the user's replacements file) texts of a list.
std::string serialize_granular_replacements(const std::vector<GranularReplacement>& list);
std::string serialize_granular_replacements_pretty(const std::vector<GranularReplacement>& list);

// Reads a whole text as a JSON array of replacements (the project entry, the user's file);
// the aliases "propertyType" and "newValue" are accepted.
Result<std::vector<GranularReplacement>, json::Error> deserialize_granular_replacements(std::string_view text);

// Reads a whole text as a JSON array of texts (the recent-projects list).
Result<std::vector<std::string>, json::Error> parse_string_list(std::string_view text);

}  // namespace delva

template <>
struct delva::json::EnumInfo<delva::ReplacementSource> {
    static constexpr std::string_view name = "ReplacementSource";
    static constexpr auto variants = std::array{
        std::pair{delva::ReplacementSource::Favorite, std::string_view("favorite")},
        std::pair{delva::ReplacementSource::Manual, std::string_view("manual")}};
};

template <>
struct delva::json::RecordInfo<delva::GranularReplacement> {
    static constexpr ReplacementSource default_source() { return ReplacementSource::Manual; }

    static constexpr std::string_view name = "GranularReplacement";
    static constexpr auto members = std::make_tuple(
        field("meaning", &GranularReplacement::meaning),
        field("property_type", &GranularReplacement::property_type).alias("propertyType"),
        field("new_value", &GranularReplacement::new_value).alias("newValue"),
        defaulted("source", &GranularReplacement::source, &default_source),
        defaulted("needs_review", &GranularReplacement::needs_review));
};

template <>
struct delva::json::RecordInfo<delva::GranularLayer> {
    static constexpr std::string_view name = "GranularLayer";
    static constexpr auto members = std::make_tuple(
        field("value", &GranularLayer::value),
        field("source", &GranularLayer::source),
        field("winning", &GranularLayer::winning));
};

template <>
struct delva::json::RecordInfo<delva::GranularGroup> {
    static constexpr std::string_view name = "GranularGroup";
    static constexpr auto members = std::make_tuple(
        field("meaning", &GranularGroup::meaning),
        field("propertyType", &GranularGroup::property_type),
        field("winningValue", &GranularGroup::winning_value),
        field("winningSource", &GranularGroup::winning_source),
        field("layers", &GranularGroup::layers),
        field("needsReview", &GranularGroup::needs_review));
};

template <>
struct delva::json::RecordInfo<delva::GranularSummary> {
    static constexpr std::string_view name = "GranularSummary";
    static constexpr auto members = std::make_tuple(
        field("favoritesCount", &GranularSummary::favorites_count),
        field("manualCount", &GranularSummary::manual_count),
        field("totalEntries", &GranularSummary::total_entries),
        field("groups", &GranularSummary::groups));
};

namespace delva {

// "favorite" or "manual", or a one-member object of either name holding null.
inline Result<ReplacementSource, json::Error> deserialize_replacement_source(const json::Value& v) {
    return json::from_value<ReplacementSource>(v);
}

// A JSON array of texts.
inline Result<std::vector<std::string>, json::Error> deserialize_string_list(const json::Value& v) {
    return json::from_value<std::vector<std::string>>(v);
}

}  // namespace delva

#pragma once

// Granular replacements: a new value for one property, from a favourite or a manual edit.
// Stored and saved as a bare JSON array, without a wrapper record.

#include <array>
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

/*
 * Converts replacement sources and replacement lists to and from text. Lists go through the
 * generic JSON functions, driven by the member tables in the header. The source names are spelled
 * here as well as in the header's enum table, so a change to one must be made in both.
 */
#include "models/replacement.hpp"

namespace delva {

std::string_view replacement_source_name(ReplacementSource source) {
    return source == ReplacementSource::Favorite ? "favorite" : "manual";
}

std::optional<ReplacementSource> replacement_source_from_name(std::string_view name) {
    // The match is case-sensitive: "Favorite" gives none.
    if (name == "favorite") return ReplacementSource::Favorite;
    if (name == "manual") return ReplacementSource::Manual;
    return std::nullopt;
}

void write_source_field(json::Writer& w, ReplacementSource source) {
    // The key must come directly before its value, inside an object the caller has already opened.
    w.key("source");
    w.string(replacement_source_name(source));
}

std::string serialize_granular_replacements(const std::vector<GranularReplacement>& list) {
    return json::to_compact(list);
}

std::string serialize_granular_replacements_pretty(const std::vector<GranularReplacement>& list) {
    return json::to_pretty(list);
}

Result<std::vector<GranularReplacement>, json::Error> deserialize_granular_replacements(std::string_view text) {
    return json::from_text<std::vector<GranularReplacement>>(text);
}

Result<std::vector<std::string>, json::Error> parse_string_list(std::string_view text) {
    return json::from_text<std::vector<std::string>>(text);
}

}  // namespace delva

#pragma once

// "manifest.json", the entry that leads every project file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/json_record.hpp"

namespace delva {

// The project format this program writes.
inline constexpr std::string_view kProjectFormatVersion = "2.0";

struct DelvaManifest {
    std::string format_version;
    std::string app_version;
    std::string created_at;   // UTC, RFC 3339
    std::string modified_at;  // UTC, RFC 3339
    std::optional<std::string> properties_file_path;
    std::optional<std::string> original_attributes_path;
    std::optional<std::string> new_attributes_path;
    std::optional<std::string> favorites_folder_path;
    std::optional<std::uint32_t> original_pen_table;
    std::optional<std::uint32_t> new_pen_table;
    std::vector<std::string> applied_favorites;  // in order of last application
    std::optional<bool> propagate_revision;      // none is taken as on when a project opens

    bool operator==(const DelvaManifest&) const = default;
};

}  // namespace delva

// "properties_file_path" is optional (it must stand in the array form, as null for none);
// the later ones are defaulted, so the array form may end after it. Every none is written
// as null.
template <>
struct delva::json::RecordInfo<delva::DelvaManifest> {
    static constexpr std::string_view name = "DelvaManifest";
    static constexpr auto members = std::make_tuple(
        field("format_version", &DelvaManifest::format_version),
        field("app_version", &DelvaManifest::app_version),
        field("created_at", &DelvaManifest::created_at),
        field("modified_at", &DelvaManifest::modified_at),
        optional("properties_file_path", &DelvaManifest::properties_file_path),
        defaulted("original_attributes_path", &DelvaManifest::original_attributes_path),
        defaulted("new_attributes_path", &DelvaManifest::new_attributes_path),
        defaulted("favorites_folder_path", &DelvaManifest::favorites_folder_path),
        defaulted("original_pen_table", &DelvaManifest::original_pen_table),
        defaulted("new_pen_table", &DelvaManifest::new_pen_table),
        defaulted("applied_favorites", &DelvaManifest::applied_favorites),
        defaulted("propagate_revision", &DelvaManifest::propagate_revision));
};

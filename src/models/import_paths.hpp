#pragma once

// The paths of the files the project was loaded from, as the import page shows them.

#include <optional>
#include <string>
#include <string_view>

#include "models/json_record.hpp"

namespace delva {

struct ImportPaths {
    std::optional<std::string> original_attributes;
    std::optional<std::string> new_attributes;
    std::optional<std::string> properties;
    std::optional<std::string> favorites_folder;

    bool operator==(const ImportPaths&) const = default;
};

}  // namespace delva

template <>
struct delva::json::RecordInfo<delva::ImportPaths> {
    static constexpr std::string_view name = "ImportPaths";
    static constexpr auto members = std::make_tuple(
        optional("originalAttributes", &ImportPaths::original_attributes),
        optional("newAttributes", &ImportPaths::new_attributes),
        optional("properties", &ImportPaths::properties),
        optional("favoritesFolder", &ImportPaths::favorites_folder));
};

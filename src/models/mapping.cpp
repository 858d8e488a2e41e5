#include "models/mapping.hpp"

#include <array>
#include <utility>

#include "util/uuid.hpp"

namespace delva {

std::vector<TypeMapping> default_type_mappings() {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kDefaults{{
        {"PenColor", "Pens"},
        {"FillPattern", "Fills"},
        {"LineType", "Line Types"},
        {"Material", "Surfaces"},
        {"BuildingMaterial", "Building Materials"},
        {"Profile", "Profiles"},
    }};
    std::vector<TypeMapping> rows;
    rows.reserve(kDefaults.size());
    for (const auto& [property_type, attribute_type] : kDefaults) {
        rows.push_back({new_uuid_text(), std::string(property_type), std::string(attribute_type)});
    }
    return rows;
}

std::string serialize_value_mapping_list(const std::vector<ValueMapping>& mappings) {
    return json::to_compact(mappings);
}

}  // namespace delva

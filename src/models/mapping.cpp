/*
 * Builds the starting type mappings from the constant kind table and turns value-mapping lists
 * into compact JSON.
 */
#include "models/mapping.hpp"

#include <array>
#include <utility>

#include "util/uuid.hpp"

namespace delva {

std::vector<TypeMapping> default_type_mappings() {
    std::vector<TypeMapping> rows;
    rows.reserve(kDefaultTypeKinds.size());
    for (const auto& [property_type, attribute_type] : kDefaultTypeKinds) {
        rows.push_back({new_uuid_text(), std::string(property_type), std::string(attribute_type)});
    }
    return rows;
}

std::string serialize_value_mapping_list(const std::vector<ValueMapping>& mappings) {
    // Writes a bare array in list order, without the "items" wrapper, so reordering differing
    // mappings changes the text.
    return json::to_compact(mappings);
}

}  // namespace delva

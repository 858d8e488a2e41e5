#pragma once

// Which attribute family the values of each property type name: the default labels, the
// mapping of every type of the loaded properties, and the refresh that keeps the user's
// labels across a load. Plain functions over values.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/mapping.hpp"
#include "models/property.hpp"

namespace delva {

// The default label of a property type: the type, trimmed of Unicode white space, compared
// with "PenColor", "FillPattern", "LineType", "Material", "BuildingMaterial" and "Profile"
// ignoring ASCII case.
std::optional<std::string> default_attribute_type(std::string_view property_type);

TypeMapping new_type_mapping(std::string property_type, std::string attribute_type);

// Against the current list: kept (a current mapping of a type that is still present, the
// later of two wins, with the default label restored where the type has one), added (types
// no mapping has) and orphaned (current mappings of types no property has, duplicates
// included, in list order).
MappingDiff<TypeMapping> diff_type_mappings(const std::vector<Property>& properties, const std::vector<TypeMapping>& current);

// The list after a load: kept and added, sorted stably by type, then the orphaned mappings
// in their order (a refresh never drops a mapping the user may still want). Against an empty
// list: one fresh mapping per distinct property type (stored untrimmed), with its default
// label or the empty text, sorted by type in byte order.
std::vector<TypeMapping> refresh_type_mappings(const std::vector<Property>& properties,
                                               const std::vector<TypeMapping>& current);

// The list after a regeneration: kept, added and (unless removed) orphaned mappings, sorted
// stably by type all together.
std::vector<TypeMapping> regenerated_type_mappings(MappingDiff<TypeMapping> diff, bool remove_orphans);

}  // namespace delva

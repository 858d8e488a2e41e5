#pragma once

// Value mappings: for one property type and one original value text, the new value text.
// The generation proposes, for the index-valued types, where the attribute went (the user's
// revision moves, else the same index, else the new attribute of the same name); the
// regeneration keeps every decision already made and adds what is new.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/index_moves.hpp"
#include "models/attribute.hpp"
#include "models/mapping.hpp"
#include "models/property.hpp"

namespace delva {

struct AppState;
class Mutation;

// A pair of texts as one hash key (a value mapping's type and original value; a
// replacement's meaning and property type).
using TextPair = std::pair<std::string_view, std::string_view>;
struct TextPairHash {
    std::size_t operator()(const TextPair& p) const {
        const std::size_t a = std::hash<std::string_view>{}(p.first);
        const std::size_t b = std::hash<std::string_view>{}(p.second);
        return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};

// What the generation reads besides the properties and the type mappings.
struct ValueMappingContext {
    const std::vector<Attribute>& new_attributes;
    const MovesByLabel& moves;
    const std::vector<Attribute>* original_attributes = nullptr;  // none: absent (an empty list counts as absent)
};

// "PenColor", "FillPattern", "Profile", "LineType", "BuildingMaterial", "Material": the exact
// types whose values are attribute indices.
bool is_index_valued_type(std::string_view property_type);

// The first row, in list order, of exactly that type and index text.
const Attribute* find_attribute(const std::vector<Attribute>& list, std::string_view label, std::string_view index);

// One mapping per distinct (type, value text) of the properties, in first-met order, then
// sorted (sort_value_mappings).
std::vector<ValueMapping> generate_value_mappings_impl(const std::vector<Property>& properties,
                                                       const ValueMappingContext& context,
                                                       const std::vector<TypeMapping>& type_mappings);

MappingDiff<ValueMapping> diff_value_mappings(const std::vector<Property>& properties, const ValueMappingContext& context,
                                              const std::vector<TypeMapping>& type_mappings,
                                              const std::vector<ValueMapping>& current);

// Kept, then added, then (unless removed) the orphaned, all sorted together.
std::vector<ValueMapping> regenerated_value_mappings(MappingDiff<ValueMapping> diff, bool remove_orphans);

// Stable: by type in byte order, then by original value, as numbers when both read as
// decimal numbers, else by bytes. That comparison is no strict weak order ("2" < "10" <
// "1a" < "2"), so this is a fixed merge sort that ends with a permutation of its input
// whatever the comparison says.
void sort_value_mappings(std::vector<ValueMapping>& mappings);

// (type, original value) to the new value, from the list in order: a later mapping replaces
// an earlier one, and one with an empty new value is left out. Its texts are views into the
// list, which must outlive it.
using ValueMappingMap = std::unordered_map<TextPair, std::string_view, TextPairHash>;
ValueMappingMap value_mapping_map(const std::vector<ValueMapping>& mappings);

// The whole regeneration over the state: the diff against the current mappings (the parts
// read as one moment), stored, the state marked dirty, logged; answers the new list.
std::vector<ValueMapping> apply_regenerated_value_mappings(AppState& state, Mutation& m, bool remove_orphans);

// The generation over the state's parts, read as one moment.
std::vector<ValueMapping> generate_value_mappings_of(const AppState& state);
MappingDiff<ValueMapping> diff_value_mappings_of(const AppState& state);

}  // namespace delva

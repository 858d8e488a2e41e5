/*
 * Pairs each distinct property type with an attribute label and reconciles those pairs with a list
 * already held. The diff walks the sorted distinct types and splits the outcome into kept, added
 * and orphaned mappings; the refresh and the regeneration each flatten such a diff into one list.
 * They differ in where orphans land: the refresh appends them after the sorted part, while the
 * regeneration sorts them in with the rest or leaves them out.
 */
#include "engine/type_mappings.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "parsers/xml_reader.hpp"
#include "util/uuid.hpp"

namespace delva {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

void sort_by_type(std::vector<TypeMapping>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const TypeMapping& a, const TypeMapping& b) { return a.property_type < b.property_type; });
}

// The distinct types of the properties, sorted by bytes.
std::vector<std::string> sorted_types(const std::vector<Property>& properties) {
    // Views into the strings of `properties`, which stay put during the loop, so a type is copied
    // only when it is first met.
    std::unordered_set<std::string_view> seen;
    std::vector<std::string> types;
    for (const Property& p : properties) {
        if (seen.insert(p.type).second) types.push_back(p.type);
    }
    std::sort(types.begin(), types.end());
    return types;
}

}  // namespace

std::optional<std::string> default_attribute_type(std::string_view property_type) {
    // Only the comparison uses the trimmed text: a type with blanks around it still finds its
    // label, but a mapping made from it keeps the blanks.
    const std::string_view t = xml::trim(property_type);
    for (const auto& [type, label] : kDefaultTypeKinds) {
        if (equals_ascii_case_insensitive(t, type)) return std::string(label);
    }
    return std::nullopt;
}

TypeMapping new_type_mapping(std::string property_type, std::string attribute_type) {
    return TypeMapping{new_uuid_text(), std::move(property_type), std::move(attribute_type)};
}

MappingDiff<TypeMapping> diff_type_mappings(const std::vector<Property>& properties, const std::vector<TypeMapping>& current) {
    MappingDiff<TypeMapping> diff;
    const std::vector<std::string> types = sorted_types(properties);

    std::unordered_map<std::string_view, const TypeMapping*> by_type;
    for (const TypeMapping& m : current) by_type[m.property_type] = &m;  // the later one wins

    for (const std::string& type : types) {
        std::optional<std::string> label = default_attribute_type(type);
        auto it = by_type.find(type);
        if (it != by_type.end()) {
            TypeMapping kept = *it->second;
            // A default label overrides the one in the current mapping, so a label chosen by hand
            // survives only on types without a default. The rest of the mapping, its uuid
            // included, is carried over.
            if (label) kept.attribute_type = std::move(*label);
            diff.kept.push_back(std::move(kept));
        } else {
            diff.added.push_back(new_type_mapping(type, label.value_or(std::string())));
        }
    }

    const std::unordered_set<std::string_view> present(types.begin(), types.end());
    // An earlier duplicate of a type that is still present ends up in no list: it lost to the
    // later one above and is not an orphan either.
    for (const TypeMapping& m : current) {
        if (!present.contains(m.property_type)) diff.orphaned.push_back(m);
    }
    return diff;
}

std::vector<TypeMapping> refresh_type_mappings(const std::vector<Property>& properties,
                                               const std::vector<TypeMapping>& current) {
    MappingDiff diff = diff_type_mappings(properties, current);
    // Taken out before the merge, which is told to leave orphans out, so that the sort below
    // cannot mix them with the rest.
    std::vector<TypeMapping> orphaned = std::move(diff.orphaned);
    std::vector<TypeMapping> out = merged_mappings(std::move(diff), false);
    sort_by_type(out);
    out.insert(out.end(), std::make_move_iterator(orphaned.begin()), std::make_move_iterator(orphaned.end()));
    return out;
}

std::vector<TypeMapping> regenerated_type_mappings(MappingDiff<TypeMapping> diff, bool remove_orphans) {
    std::vector<TypeMapping> out = merged_mappings(std::move(diff), !remove_orphans);
    sort_by_type(out);
    return out;
}

}  // namespace delva

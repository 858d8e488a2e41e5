/*
 * Matches granular replacements and value mappings against the loaded properties by exact text,
 * either to report the ones that match nothing or to drop them. The report runs on plain lists,
 * which find_orphans takes from the state; remove_orphans makes the same test itself and writes
 * back only a list that shrank. Both look up in sets of views that borrow the properties' strings,
 * so the property list has to outlive the sets.
 */
#include "engine/consistency.hpp"

#include <string_view>
#include <unordered_set>

#include "state/app_state.hpp"

namespace delva {

ConsistencyReport find_orphans_in(const std::vector<Property>& properties,
                                  const std::vector<ValueMapping>& value_mappings,
                                  const std::vector<GranularReplacement>& granular) {
    // Each set only when there is something to look up in it: after a load of half a million
    // properties with no replacements, the set of meanings would be the load's slowest step.
    std::unordered_set<std::string_view> meanings;
    std::unordered_set<std::string_view> types;
    if (!granular.empty()) {
        meanings.reserve(properties.size());
        for (const Property& p : properties) meanings.insert(p.meaning);
    }
    if (!value_mappings.empty()) {
        for (const Property& p : properties) types.insert(p.type);
    }

    ConsistencyReport report;
    for (const GranularReplacement& g : granular) {
        if (!meanings.contains(g.meaning)) report.orphaned_granular_meanings.push_back(g.meaning);
    }
    // Views into value_mappings, not into the report, whose vector may move its strings as it
    // grows. The insert succeeds only on a type's first appearance: orphaned types A, B, A are
    // listed as A, B.
    std::unordered_set<std::string_view> listed;
    for (const ValueMapping& v : value_mappings) {
        if (!types.contains(v.property_type) && listed.insert(v.property_type).second) {
            report.orphaned_value_mapping_types.push_back(v.property_type);
        }
    }
    // Counts entries, not distinct meanings: three replacements sharing one lost meaning count as
    // 3.
    report.orphaned_granular_count = report.orphaned_granular_meanings.size();
    report.is_consistent = report.orphaned_granular_meanings.empty() && report.orphaned_value_mapping_types.empty();
    return report;
}

ConsistencyReport find_orphans(const AppState& state) {
    auto [properties, value_mappings, granular] =
        read_together(state.properties, state.value_mappings, state.granular_replacements);
    return find_orphans_in(*properties, *value_mappings, *granular);
}

void remove_orphans(AppState& state, Mutation& m) {
    const auto properties = state.properties.get();
    // find_orphans still reports every entry as orphaned in this case, so its report can stay
    // inconsistent after this call.
    if (properties->empty()) return;
    std::unordered_set<std::string_view> meanings;
    std::unordered_set<std::string_view> types;
    meanings.reserve(properties->size());
    for (const Property& p : *properties) {
        meanings.insert(p.meaning);
        types.insert(p.type);
    }

    const auto granular = state.granular_replacements.get();
    std::vector<GranularReplacement> kept_granular;
    for (const GranularReplacement& g : *granular) {
        if (meanings.contains(g.meaning)) kept_granular.push_back(g);
    }
    // The kept list is a subset of the old one, so equal sizes mean nothing was dropped.
    if (kept_granular.size() != granular->size()) state.granular_replacements.set(m, std::move(kept_granular));

    const auto value_mappings = state.value_mappings.get();
    std::vector<ValueMapping> kept_mappings;
    for (const ValueMapping& v : *value_mappings) {
        if (types.contains(v.property_type)) kept_mappings.push_back(v);
    }
    if (kept_mappings.size() != value_mappings->size()) state.value_mappings.set(m, std::move(kept_mappings));
}

}  // namespace delva

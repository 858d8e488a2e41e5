/*
 * Folds a list of replacements into counts and groups: list positions are gathered per meaning,
 * then each group is built from its positions, the last one winning.
 */
#include "models/favorite.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace delva {

GranularSummary granular_summary(const std::vector<GranularReplacement>& list) {
    GranularSummary summary;
    summary.total_entries = list.size();
    std::unordered_map<std::string_view, std::vector<std::size_t>> positions;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].source == ReplacementSource::Favorite) ++summary.favorites_count;
        else ++summary.manual_count;
        // The keys view the meanings inside the list, so the list must outlive the map; the groups
        // get their own copies.
        positions[list[i].meaning].push_back(i);
    }
    summary.groups.reserve(positions.size());
    for (const auto& [meaning, at] : positions) {
        const GranularReplacement& winner = list[at.back()];
        GranularGroup group{std::string(meaning), winner.property_type, winner.new_value, winner.source, {},
                            winner.needs_review};
        group.layers.reserve(at.size());
        group.layers.push_back(GranularLayer{winner.new_value, winner.source, true});
        // Positions 0, 2 and 5 give the layers 5, 0, 2: the winner is already in, so the loop
        // stops before it.
        for (std::size_t k = 0; k + 1 < at.size(); ++k) {
            group.layers.push_back(GranularLayer{list[at[k]].new_value, list[at[k]].source, false});
        }
        summary.groups.push_back(std::move(group));
    }
    // The map's iteration order is unspecified; sorting makes the answer repeatable.
    std::sort(summary.groups.begin(), summary.groups.end(),
              [](const GranularGroup& a, const GranularGroup& b) { return a.meaning < b.meaning; });
    return summary;
}

}  // namespace delva

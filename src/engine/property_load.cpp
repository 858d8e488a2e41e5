/*
 * Swaps a new property list into the state and brings what depends on it up to date under the
 * caller's mutation. The steps run in a fixed order, since later ones work from what earlier ones
 * stored.
 */
#include "engine/property_load.hpp"

#include "engine/consistency.hpp"
#include "engine/favorites_matcher.hpp"
#include "engine/type_mappings.hpp"
#include "engine/value_mappings.hpp"
#include "host/core/log.hpp"
#include "state/app_state.hpp"
#include "state/history.hpp"

namespace delva {

namespace {

constexpr std::string_view kTarget = "delva_lib::commands::properties";

}  // namespace

std::uint64_t install_properties(AppState& s, Mutation& m, std::vector<Property> properties, std::string path) {
    auto list = std::make_shared<const std::vector<Property>>(std::move(properties));
    const std::uint64_t count = list->size();

    // Uses the new list directly, together with the type mappings still held from before, so the
    // user's choices carry over.
    s.type_mappings.set(m, refresh_type_mappings(*list, *s.type_mappings.get()));
    s.properties.set(m, list);
    s.properties_file_path.set(m, std::move(path));
    // This step receives the state and not the list, so the new properties must already be set.
    if (!s.value_mappings.get()->empty()) apply_regenerated_value_mappings(s, m, false);
    reapply_favorites(s, m);
    s.processing_stats.clear(m);
    s.search_results.set(m, std::vector<SearchResult>{});
    mark_dirty(s, m);
    log::info(kTarget, "Carregadas {} propriedades do JSON", count);

    const ConsistencyReport orphans = find_orphans(s);
    if (!orphans.is_consistent) {
        log::warn(kTarget,
                  "Pós-carregamento de propriedades: estado inconsistente — {} substituições granulares órfãs, {} "
                  "tipos de mapeamento órfãos",
                  orphans.orphaned_granular_count, orphans.orphaned_value_mapping_types.size());
    }
    return count;
}

}  // namespace delva

#include "commands/search.hpp"

#include <fmt/format.h>

#include "engine/resolver.hpp"
#include "state/app_state.hpp"

namespace delva::commands {

void register_search_commands(CommandTable& table) {
    table.add("resolve_property_value", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(std::string meaning, call.arg<std::string>("meaning"));
        DELVA_TRY(std::string type, call.arg<std::string>("propType"));
        const AppState& s = call.app_state();
        auto [properties, value_mappings, granular] =
            read_together(s.properties, s.value_mappings, s.granular_replacements);
        auto it = std::find_if(properties->begin(), properties->end(),
                               [&](const Property& p) { return p.meaning == meaning && p.type == type; });
        if (it == properties->end()) return fail(fmt::format("Propriedade não encontrada: {} ({})", meaning, type));
        const ValueMappingMap map = value_mapping_map(*value_mappings);
        return reply(resolve_value(resolver_context(*granular, map), *it));
    });

    table.add("get_properties_with_resolved_values", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(std::uint64_t offset, call.arg<std::uint64_t>("offset"));
        DELVA_TRY(std::uint64_t limit, call.arg<std::uint64_t>("limit"));
        DELVA_TRY(std::optional<std::string> filter, call.opt_arg<std::string>("typeFilter"));
        const AppState& s = call.app_state();
        auto [properties, value_mappings, granular] =
            read_together(s.properties, s.value_mappings, s.granular_replacements);
        const ValueMappingMap map = value_mapping_map(*value_mappings);
        return reply(resolved_property_rows(*properties, resolver_context(*granular, map), offset, limit, filter));
    });
}

}  // namespace delva::commands

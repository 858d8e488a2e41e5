/*
 * Decides the value a property ends up with, singly, as a yes or no on change, or as a page of
 * rows. Callers first turn the replacement list into a hash map and then ask per property, so an
 * answer costs a lookup and no scan of the list. Those maps hold pointers and views, so the lists
 * behind them must outlive them and stay unchanged while they are in use.
 */
#include "engine/resolver.hpp"

#include "host/core/log.hpp"
#include "parsers/properties.hpp"

namespace delva {

namespace {

constexpr std::string_view kTarget = "delva_lib::engine::resolver";

}  // namespace

ResolverContext resolver_context(const std::vector<GranularReplacement>& granular, const ValueMappingMap& value_mappings) {
    ResolverContext context;
    context.granular.reserve(granular.size());
    // Assigning over an earlier entry makes the last one win: with A to 1 and then A to 2 in the
    // list, the map gives 2.
    for (const GranularReplacement& g : granular) context.granular.insert_or_assign(g.meaning, &g);
    context.value_mappings = &value_mappings;
    return context;
}

std::optional<std::string_view> lookup_value_mapping(const ValueMappingMap& map, std::string_view property_type,
                                                     std::string_view value_text) {
    const auto it = map.find(TextPair(property_type, value_text));
    if (it == map.end()) return std::nullopt;
    return it->second;
}

std::string resolve_value(const ResolverContext& context, const Property& property) {
    // A hit returns at once, so a replacement's new value is not itself looked up in the value
    // mappings.
    if (const auto g = context.granular.find(property.meaning); g != context.granular.end()) {
        log::debug(kTarget, "Resolver: '{}' → granular '{}'", property.meaning, g->second->new_value);
        return g->second->new_value;
    }
    std::string text = value_to_text(property.value);
    if (context.value_mappings) {
        if (const auto mapped = lookup_value_mapping(*context.value_mappings, property.type, text)) {
            log::debug(kTarget, "Resolver: '{}' → value_mapping '{}'", property.meaning, *mapped);
            return std::string(*mapped);
        }
    }
    return text;
}

GranularKeyMap granular_key_map(const std::vector<GranularReplacement>& granular) {
    GranularKeyMap map;
    map.reserve(granular.size());
    for (const GranularReplacement& g : granular) {
        map.insert_or_assign(TextPair(g.meaning, g.property_type), std::string_view(g.new_value));
    }
    return map;
}

bool property_will_change(const Property& property, const GranularKeyMap& granular, const ValueMappingMap& value_mappings) {
    if (property.modified) return true;
    if (granular.contains(TextPair(property.meaning, property.type))) return true;
    const std::string text = value_to_text(property.value);
    if (const auto mapped = lookup_value_mapping(value_mappings, property.type, text)) return *mapped != text;
    return false;
}

Paginated<ResolvedPropertyRow> resolved_property_rows(const std::vector<Property>& properties,
                                                      const ResolverContext& context, std::uint64_t offset,
                                                      std::uint64_t limit, const std::optional<std::string>& type_filter) {
    Paginated<ResolvedPropertyRow> page;
    for (const Property& p : properties) {
        if (!matches_type_filter(type_filter, p)) continue;
        const std::uint64_t position = page.total++;
        // total counts rows outside the page too, so the loop runs on past its end. With offset 20
        // and limit 10, positions 20 to 29 are kept. The first test keeps the subtraction from
        // wrapping, and offset + limit, which could overflow, is not formed.
        if (position < offset || position - offset >= limit) continue;
        ResolvedPropertyRow row{p.meaning, p.type, value_to_text(p.value), resolve_value(context, p), false};
        // A replacement by an equal text does not by itself count as a change here, unlike in
        // property_will_change.
        row.is_changed = row.resolved_value != row.value || p.modified;
        page.items.push_back(std::move(row));
    }
    return page;
}

}  // namespace delva

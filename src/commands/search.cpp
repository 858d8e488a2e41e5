/*
 * Searches the properties and records manual replacements for them. A search reads properties,
 * value mappings and earlier replacements together, since hits are found with the resolver's help,
 * and stores hits and query side by side. Replacing never alters a property: it adds entries to
 * the list of granular replacements, which the resolver consults when a value is shown. Both
 * replace commands share one routine that checks everything before recording anything, and they
 * keep one mutation open from reading the properties to storing the entries.
 */
#include "commands/search.hpp"

#include <fmt/format.h>

#include "engine/granular.hpp"
#include "engine/resolver.hpp"
#include "engine/search.hpp"
#include "engine/value_checks.hpp"
#include "host/core/log.hpp"
#include "state/app_state.hpp"
#include "state/history.hpp"

namespace delva::commands {

namespace {

constexpr std::string_view kTarget = "delva_lib::commands::search";

// Shared by the three commands that take a query, so they accept the same arguments; the first one
// missing or malformed ends the decoding with its error.
Result<SearchQuery, std::string> query_args(const CommandCall& call) {
    DELVA_TRY(std::string pattern, call.arg<std::string>("pattern"));
    DELVA_TRY(std::string mode, call.arg<std::string>("mode"));
    DELVA_TRY(bool case_sensitive, call.arg<bool>("caseSensitive"));
    DELVA_TRY(std::optional<std::string> type_filter, call.opt_arg<std::string>("typeFilter"));
    return SearchQuery{std::move(pattern), parse_search_mode(mode), case_sensitive, std::move(type_filter)};
}

// The entry is identified by the property's meaning and type, not by its position in the list.
GranularReplacement manual_replacement(const Property& p, const std::string& new_value) {
    return GranularReplacement{p.meaning, p.type, new_value, ReplacementSource::Manual, false};
}

// Runs the search, stores its hits and the query, and answers every hit. An empty pattern
// answers nothing and leaves the stored search as it was.
// The hits are kept for the replace that may follow; the caller gets the same list, not a copy.
std::shared_ptr<const std::vector<SearchResult>> run_search(AppState& s, const SearchQuery& query) {
    if (query.pattern.empty()) return std::make_shared<const std::vector<SearchResult>>();
    // The search works on lists fetched in one call with no mutation open, so a slow search does
    // not hold up edits.
    auto [properties, value_mappings, granular] = read_together(s.properties, s.value_mappings, s.granular_replacements);
    const ValueMappingMap map = value_mapping_map(*value_mappings);
    auto hits = std::make_shared<const std::vector<SearchResult>>(
        search_property_list(*properties, resolver_context(*granular, map), query));
    log::info(kTarget, "Pesquisa '{}' retornou {} resultados", query.pattern, hits->size());

    LastSearch last{.pattern = query.pattern, .mode = query.mode, .case_sensitive = query.case_sensitive};
    // The stored query keeps its types as a list, which gets one entry for a filter and stays
    // empty without one.
    if (query.type_filter) last.type_filter.push_back(*query.type_filter);
    auto m = s.begin_mutation();
    // Hits and query are installed in one step; stored separately, a reader could see new hits
    // beside the previous query.
    install_together(m, assign(s.search_results, hits), assign(s.last_search, std::make_shared<const LastSearch>(std::move(last))));
    return hits;
}

// Checks the new value against each property's type in order, then records one manual
// replacement per position; the first rejection records nothing.
Result<std::uint64_t, std::string> record_replacements(AppState& s, Mutation& m, const std::vector<Property>& properties,
                                                      const std::vector<std::size_t>& positions,
                                                      const std::string& new_value) {
    // This pass must finish before any entry is built: if the third of five positions is refused,
    // the first two must not have been recorded.
    for (std::size_t i : positions) {
        if (auto rejected = check_new_value(properties[i].type, new_value)) return fail(*rejected);
    }
    // With nothing to replace, return before the list is stored again, so that the project is not
    // marked as changed.
    if (positions.empty()) return std::uint64_t{0};
    std::vector<GranularReplacement> entries;
    entries.reserve(positions.size());
    for (std::size_t i : positions) entries.push_back(manual_replacement(properties[i], new_value));
    // The copy is merged and then stored whole. The caller's mutation is already open, so no other
    // change can be lost between this read and the `set`.
    std::vector<GranularReplacement> list = *s.granular_replacements.get();
    upsert_granular_replacements(list, std::move(entries));
    s.granular_replacements.set(m, std::move(list));
    mark_dirty(s, m);
    return static_cast<std::uint64_t>(positions.size());
}

}  // namespace

void register_search_commands(CommandTable& table) {
    table.add("resolve_property_value", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(std::string meaning, call.arg<std::string>("meaning"));
        DELVA_TRY(std::string type, call.arg<std::string>("propType"));
        const AppState& s = call.app_state();
        auto [properties, value_mappings, granular] =
            read_together(s.properties, s.value_mappings, s.granular_replacements);
        // Meaning and type must both match exactly, and the first such property in list order is
        // the one resolved.
        auto it = std::find_if(properties->begin(), properties->end(),
                               [&](const Property& p) { return p.meaning == meaning && p.type == type; });
        if (it == properties->end()) return fail(fmt::format("Propriedade não encontrada: {} ({})", meaning, type));
        // A named local, so that the map outlives the context built from it in the next statement.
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

    table.add("search_properties", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(SearchQuery query, query_args(call));
        return reply_stored(call, run_search(call.app_state(), query));
    });

    table.add("search_properties_paginated", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(SearchQuery query, query_args(call));
        DELVA_TRY(std::uint64_t offset, call.arg<std::uint64_t>("offset"));
        DELVA_TRY(std::uint64_t limit, call.arg<std::uint64_t>("limit"));
        // Each page request runs the whole search again and stores its hits; the offset applies to
        // this fresh list, not to one kept from the previous page.
        const auto hits = run_search(call.app_state(), query);
        const std::uint64_t total = hits->size();
        std::vector<SearchResult> page;
        if (offset < total) {
            // Clamping to what is left keeps the end inside the list and the sum from wrapping.
            // For 10 hits, offset 8 and limit 5, the end is 8 + min(5, 2) = 10, which gives two
            // hits. An offset of 10 or more skips this block and leaves the page empty.
            const std::uint64_t end = offset + std::min(limit, total - offset);
            page.assign(hits->begin() + static_cast<std::ptrdiff_t>(offset), hits->begin() + static_cast<std::ptrdiff_t>(end));
        }
        // The reply is a two-element array put together by hand: the page, then the number of all
        // hits. An offset past 10 hits answers "[[],10]".
        return fmt::format("[{},{}]", json::to_compact(page), total);
    });

    table.add("get_search_results", [](CommandCall& call) -> CommandResult {
        return reply_stored(call, call.app_state().search_results.get());
    });

    table.add("clear_search_results", [](CommandCall& call) -> CommandResult {
        AppState& s = call.app_state();
        auto m = s.begin_mutation();
        s.search_results.set(m, std::vector<SearchResult>{});
        log::info(kTarget, "Resultados de pesquisa limpos");
        return reply_null();
    });

    table.add("replace_values", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(std::vector<std::uint64_t> indices, call.arg<std::vector<std::uint64_t>>("indices"));
        DELVA_TRY(std::string new_value, call.arg<std::string>("newValue"));
        AppState& s = call.app_state();
        auto m = s.begin_mutation();
        // Fetched after the mutation has begun and kept to the end, so the positions, the checks
        // and the log lines refer to the same list.
        auto properties = s.properties.get();
        std::vector<std::size_t> positions;
        for (std::uint64_t i : indices) {
            // The indices count in the property list, not in the search hits. Those beyond its end
            // are dropped silently: with 4 properties, indices 1 and 9 leave position 1 alone.
            if (i < properties->size()) positions.push_back(static_cast<std::size_t>(i));
        }
        DELVA_TRY(std::uint64_t count, record_replacements(s, m, *properties, positions, new_value));
        // Logged only after the recording has succeeded, so a refused value leaves no lines
        // claiming a replacement.
        for (std::size_t i : positions) {
            log::debug(kTarget, "Registada substituição em {}: '{}' -> '{}'", (*properties)[i].meaning,
                       value_to_text((*properties)[i].value), new_value);
        }
        log::info(kTarget, "Substituídos {} valores", count);
        return reply(count);
    });

    table.add("search_and_replace", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(SearchQuery query, query_args(call));
        DELVA_TRY(std::string new_value, call.arg<std::string>("newValue"));
        // An empty pattern replaces nothing and answers zero before a mutation is opened.
        if (query.pattern.empty()) return reply(std::uint64_t{0});
        AppState& s = call.app_state();
        auto m = s.begin_mutation();
        auto properties = s.properties.get();
        // The positions are worked out here under the mutation and not taken from a stored search,
        // so they fit the list being changed; the stored hits are left as they are.
        const std::vector<std::size_t> positions = replace_positions(*properties, query);
        DELVA_TRY(std::uint64_t count, record_replacements(s, m, *properties, positions, new_value));
        log::info(kTarget, "Search & Replace: {} substituições", count);
        return reply(count);
    });
}

}  // namespace delva::commands

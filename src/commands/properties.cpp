/*
 * Loads the properties file and answers questions about the resulting list. Loading parses first
 * and installs under a mutation; the queries fetch the current list and compute their pages, types
 * or counts from it on every call, with nothing cached in between. Clearing empties the list and
 * forgets its file path together.
 */
#include "commands/properties.hpp"

#include <set>
#include <vector>

#include "engine/property_load.hpp"
#include "host/core/log.hpp"
#include "models/paginated.hpp"
#include "parsers/properties.hpp"
#include "state/app_state.hpp"
#include "util/memory.hpp"

namespace delva {

namespace {

constexpr std::string_view kTarget = "delva_lib::commands::properties";

Paginated<Property> properties_page(const std::vector<Property>& properties, std::uint64_t offset, std::uint64_t limit,
                                    const std::optional<std::string>& type_filter) {
    // A null filter keeps everything; a text, the empty one too, only that exact type.
    Paginated<Property> page;
    for (const Property& p : properties) {
        if (type_filter && p.type != *type_filter) continue;
        // Only rows that pass the filter are counted, so this is the index among the matches. The
        // loop runs on after the page is full because `total` must cover all of them.
        const std::uint64_t position = page.total++;
        // Comparing the difference avoids `offset + limit`, which could wrap for a huge limit; the
        // first test keeps the subtraction from going below zero. With five matches, offset 2 and
        // limit 2, positions 2 and 3 are kept and the total is 5.
        if (position >= offset && position - offset < limit) page.items.push_back(p);
    }
    return page;
}

std::vector<std::string> property_types(const std::vector<Property>& properties) {
    // Views avoid copying each type while duplicates are dropped; the strings are made only for
    // the sorted result, while the properties are still alive.
    std::set<std::string_view> types;
    for (const Property& p : properties) types.insert(p.type);
    return {types.begin(), types.end()};
}

}  // namespace

Result<std::uint64_t, std::string> load_properties(AppState& s, const std::string& path) {
    auto read = parse_properties_file(path);
    // The parser's error is reduced to its message here, before any mutation is opened.
    if (!read.ok()) return fail(read.error().message());
    auto m = s.begin_mutation();
    return install_properties(s, m, std::move(read).value(), path);
}

}  // namespace delva

namespace delva::commands {

void register_property_commands(CommandTable& table) {
    table.add("load_properties", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(std::string path, call.path("path"));
        // Taken once the path is accepted and held to the end of the handler, so it covers parsing
        // and installing.
        const auto turn = memory::large_load_turn();
        DELVA_TRY(std::uint64_t count, load_properties(call.app_state(), path));
        return reply(count);
    });

    table.add("get_properties", [](CommandCall& call) -> CommandResult {
        return reply_stored(call, call.app_state().properties.get());
    });

    table.add("get_properties_paginated", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(std::uint64_t offset, call.arg<std::uint64_t>("offset"));
        DELVA_TRY(std::uint64_t limit, call.arg<std::uint64_t>("limit"));
        DELVA_TRY(std::optional<std::string> filter, call.opt_arg<std::string>("typeFilter"));
        return reply(properties_page(*call.app_state().properties.get(), offset, limit, filter));
    });

    table.add("get_property_types", [](CommandCall& call) -> CommandResult {
        return reply(property_types(*call.app_state().properties.get()));
    });

    table.add("get_properties_count", [](CommandCall& call) -> CommandResult {
        // One pointer serves both numbers, so they describe the same list even if another is
        // stored meanwhile. Three properties with one modified give [3, 1].
        const auto properties = call.app_state().properties.get();
        std::uint64_t modified = 0;
        for (const Property& p : *properties) modified += p.modified ? 1 : 0;
        return reply(std::vector<std::uint64_t>{properties->size(), modified});
    });

    table.add("clear_properties", [](CommandCall& call) -> CommandResult {
        AppState& s = call.app_state();
        auto m = s.begin_mutation();
        s.properties.set(m, std::vector<Property>{});
        s.properties_file_path.clear(m);
        log::info(kTarget, "Propriedades limpas");
        return reply_null();
    });

    table.add("get_properties_file_path", [](CommandCall& call) -> CommandResult {
        const auto path = call.app_state().properties_file_path.get();
        // No file loaded is a normal answer, null, and not an error.
        if (!path) return reply_null();
        return reply(*path);
    });
}

}  // namespace delva::commands

/*
 * Serves the type and value mappings kept in the application state. Handlers that change a list
 * open a mutation first, work out a complete new list and store it whole with `set`, so an early
 * return leaves the stored list as it was. Regeneration comes in pairs: a preview that only
 * reports the differences, and an apply that works them out again before storing. Value mappings
 * have one rule more than type mappings: an edited value must pass the check for its property
 * type.
 */
#include "commands/mappings.hpp"

#include <set>
#include <vector>

#include <fmt/format.h>

#include "engine/type_mappings.hpp"
#include "engine/value_checks.hpp"
#include "engine/value_mappings.hpp"
#include "host/core/log.hpp"
#include "state/app_state.hpp"
#include "state/history.hpp"

namespace delva::commands {

namespace {

constexpr std::string_view kTarget = "delva_lib::commands::mappings";

void register_type_mapping_commands(CommandTable& table) {
    table.add("generate_type_mappings", [](CommandCall& call) -> CommandResult {
        AppState& s = call.app_state();
        auto m = s.begin_mutation();
        // A refresh against no mappings makes one fresh mapping per type.
        std::vector<TypeMapping> list = refresh_type_mappings(*s.properties.get(), {});
        // The list is copied into the state here because the log line and the reply below still
        // read it.
        s.type_mappings.set(m, list);
        log::info(kTarget, "Gerados {} mapeamentos de tipo", list.size());
        return reply(list);
    });

    table.add("get_type_mappings", [](CommandCall& call) -> CommandResult {
        return reply(*call.app_state().type_mappings.get());
    });

    table.add("update_type_mapping", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(std::string id, call.arg<std::string>("id"));
        DELVA_TRY(std::string label, call.arg<std::string>("attributeType"));
        AppState& s = call.app_state();
        auto m = s.begin_mutation();
        // Edits are made on a copy taken after the mutation has begun. An unknown id therefore
        // returns with the stored list untouched, and no other mutation can come between this read
        // and the `set`.
        std::vector<TypeMapping> list = *s.type_mappings.get();
        auto it = std::find_if(list.begin(), list.end(), [&id](const TypeMapping& t) { return t.id == id; });
        if (it == list.end()) return fail(fmt::format("Mapeamento não encontrado: {}", id));
        it->attribute_type = std::move(label);
        s.type_mappings.set(m, std::move(list));
        // Reached only once the id was found and the list stored, so a failed update does not mark
        // the project as changed.
        mark_dirty(s, m);
        log::debug(kTarget, "Mapeamento {} actualizado", id);
        return reply_null();
    });

    table.add("clear_type_mappings", [](CommandCall& call) -> CommandResult {
        AppState& s = call.app_state();
        auto m = s.begin_mutation();
        s.type_mappings.set(m, std::vector<TypeMapping>{});
        log::info(kTarget, "Mapeamentos de tipo limpos");
        return reply_null();
    });

    table.add("preview_regenerate_type_mappings", [](CommandCall& call) -> CommandResult {
        const AppState& s = call.app_state();
        // No mutation is open here, so both lists are fetched in a single call; two separate reads
        // could let an edit land between them and compare lists from different moments.
        auto [properties, current] = read_together(s.properties, s.type_mappings);
        return reply(diff_type_mappings(*properties, *current));
    });

    table.add("apply_regenerate_type_mappings", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(bool remove_orphans, call.arg<bool>("removeOrphans"));
        AppState& s = call.app_state();
        auto m = s.begin_mutation();
        auto [properties, current] = read_together(s.properties, s.type_mappings);
        // The differences are computed again from the current state, not taken from an earlier
        // preview, so edits made since that preview are included. The flag from the caller decides
        // whether orphaned mappings are left out of the new list.
        std::vector<TypeMapping> list = regenerated_type_mappings(diff_type_mappings(*properties, *current), remove_orphans);
        s.type_mappings.set(m, list);
        mark_dirty(s, m);
        log::info(kTarget, "Mapeamentos de tipo re-gerados: {} (órfãos {})", list.size(),
                  remove_orphans ? "removidos" : "mantidos");
        return reply(list);
    });
}

void register_value_mapping_commands(CommandTable& table) {
    table.add("generate_value_mappings", [](CommandCall& call) -> CommandResult {
        AppState& s = call.app_state();
        auto m = s.begin_mutation();
        std::vector<ValueMapping> list = generate_value_mappings_of(s);
        // The list goes behind a shared pointer so that the state and the reply use the same
        // vector; `stored` stays valid after `set` and saves a copy.
        auto stored = std::make_shared<const std::vector<ValueMapping>>(std::move(list));
        s.value_mappings.set(m, stored);
        log::info(kTarget, "Gerados {} mapeamentos de valor", stored->size());
        return reply(*stored);
    });

    table.add("get_value_mappings", [](CommandCall& call) -> CommandResult {
        return reply_stored(call, call.app_state().value_mappings.get());
    });

    table.add("get_value_mappings_by_type", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(std::string type, call.arg<std::string>("tipoPropriedade"));
        std::vector<ValueMapping> out;
        for (const ValueMapping& v : *call.app_state().value_mappings.get()) {
            if (v.property_type == type) out.push_back(v);
        }
        return reply(out);
    });

    table.add("get_value_mapping_types", [](CommandCall& call) -> CommandResult {
        // The pointer is kept in a local because the set below holds views into the strings of
        // this list; they must not outlive it.
        const auto list = call.app_state().value_mappings.get();
        // The set drops duplicates and sorts by character value: types "LINE", "ARC", "LINE" are
        // answered as "ARC", "LINE".
        std::set<std::string_view> types;
        for (const ValueMapping& v : *list) types.insert(v.property_type);
        return reply(std::vector<std::string>(types.begin(), types.end()));
    });

    table.add("update_value_mapping", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(std::string id, call.arg<std::string>("id"));
        DELVA_TRY(std::string value, call.arg<std::string>("valorNovo"));
        AppState& s = call.app_state();
        auto m = s.begin_mutation();
        std::vector<ValueMapping> list = *s.value_mappings.get();
        auto it = std::find_if(list.begin(), list.end(), [&id](const ValueMapping& v) { return v.id == id; });
        if (it == list.end()) return fail(fmt::format("Mapeamento de valor não encontrado: {}", id));
        // The check needs the type of the stored mapping, so it can only follow the lookup. A
        // refusal returns its own text before anything is stored.
        if (auto refused = check_new_value(it->property_type, value)) return fail(std::move(*refused));
        it->new_value = std::move(value);
        // A value entered by hand settles the mapping, so the review mark goes together with the
        // new value in the same `set`.
        it->needs_review = false;
        s.value_mappings.set(m, std::move(list));
        mark_dirty(s, m);
        log::debug(kTarget, "Mapeamento de valor {} actualizado", id);
        return reply_null();
    });

    table.add("clear_value_mappings", [](CommandCall& call) -> CommandResult {
        AppState& s = call.app_state();
        auto m = s.begin_mutation();
        s.value_mappings.set(m, std::vector<ValueMapping>{});
        mark_dirty(s, m);
        log::info(kTarget, "Mapeamentos de valor limpos");
        return reply_null();
    });

    table.add("preview_regenerate_value_mappings", [](CommandCall& call) -> CommandResult {
        return reply(diff_value_mappings_of(call.app_state()));
    });

    table.add("apply_regenerate_value_mappings", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(bool remove_orphans, call.arg<bool>("removeOrphans"));
        AppState& s = call.app_state();
        auto m = s.begin_mutation();
        // The mutation is passed on so that reading the current mappings and storing the new ones
        // happen under one lock; the result is encoded while it is still held.
        return reply(apply_regenerated_value_mappings(s, m, remove_orphans));
    });
}

}  // namespace

void register_mapping_commands(CommandTable& table) {
    register_type_mapping_commands(table);
    register_value_mapping_commands(table);
}

}  // namespace delva::commands

/*
 * Registers two commands over the orphan check: one reports references that point at nothing, the
 * other removes them and reports what is left. Both answer with a ConsistencyReport, so a caller
 * reads one shape either way, and the removal alone opens a mutation.
 */
#include "commands/validation.hpp"

#include "engine/consistency.hpp"
#include "host/core/log.hpp"
#include "state/app_state.hpp"

namespace delva::commands {

namespace {

constexpr std::string_view kTarget = "delva_lib::commands::validation";

}  // namespace

void register_validation_commands(CommandTable& table) {
    table.add("validate_state_consistency", [](CommandCall& call) -> CommandResult {
        const ConsistencyReport report = find_orphans(call.app_state());
        // An inconsistent state is a warning in the log and a normal reply, not a failed command.
        if (!report.is_consistent) {
            log::warn(kTarget, "Estado inconsistente detectado: {} substituições granulares órfãs, {} tipos de mapeamento órfãos",
                      report.orphaned_granular_count, report.orphaned_value_mapping_types.size());
        }
        return reply(report);
    });

    // No undo point and no unsaved mark: the clean-up only drops what refers to nothing.
    table.add("cleanup_orphaned_state", [](CommandCall& call) -> CommandResult {
        AppState& s = call.app_state();
        auto m = s.begin_mutation();
        log::info(kTarget, "A limpar referências órfãs do estado…");
        remove_orphans(s, m);
        // Checked again after the removal, so the reply describes the state as it now stands.
        const ConsistencyReport report = find_orphans(s);
        log::info(kTarget, "Limpeza concluída. Estado consistente: {}", report.is_consistent ? "true" : "false");
        return reply(report);
    });
}

}  // namespace delva::commands

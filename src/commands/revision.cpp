/*
 * Connects the review page and the attribute export to the engine. Handlers decode their arguments
 * first, then either read the current state or open a mutation and pass it to the engine's commit;
 * a malformed request thus fails before any lock is taken. Engine errors go back to the caller
 * unchanged. The stored revisions and the propagation switch are shared by all these commands
 * through the application state.
 */
#include "commands/revision.hpp"

#include "engine/attribute_revision.hpp"
#include "engine/export_xml.hpp"
#include "engine/revision.hpp"
#include "models/export_plan.hpp"
#include "models/field_descriptor.hpp"
#include "state/app_state.hpp"

namespace delva::commands {

namespace {

// --- The attribute export ---------------------------------------------------------------------

// Neither command takes a checkpoint or changes the state: the plan is recomputed from the
// current state on every call.
void register_attribute_export_commands(CommandTable& table) {
    table.add("preview_attribute_export", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(ExportScope scope, call.arg<ExportScope>("scope"));
        DELVA_TRY(ExportRun run, run_attribute_export(call.app_state(), scope));
        // Only the plan is answered; the rest of the run is dropped when the handler returns, and
        // no file is written by this handler.
        return reply(run.plan);
    });
    table.add("export_attribute_xml", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(std::string path, call.path("path"));
        DELVA_TRY(ExportScope scope, call.arg<ExportScope>("scope"));
        DELVA_TRY(std::optional<ZoneStampChoices> choices, call.opt_arg<ZoneStampChoices>("zoneStamps"));
        // Without "zoneStamps" a default-constructed set of choices is used, so the caller may
        // omit the argument. The reply is the plan that belongs to the export just written.
        DELVA_TRY(AttributeExportPlan plan,
                  write_attribute_export(call.app_state(), path, scope, choices.value_or(ZoneStampChoices{})));
        return reply(plan);
    });
}

// --- The review page ---------------------------------------------------------------------

void register_field_commands(CommandTable& table) {
    table.add("get_attribute_fields", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(AttributeKind kind, call.arg<AttributeKind>("kind"));
        // Both identifiers are optional at this level. The engine function receives them as they
        // came, and if it rejects the combination its error is the reply.
        DELVA_TRY(std::optional<std::uint32_t> original, call.opt_arg<std::uint32_t>("original"));
        DELVA_TRY(std::optional<std::string> created_id, call.opt_arg<std::string>("createdId"));
        DELVA_TRY(std::vector<FieldDescriptor> fields,
                  revised_attribute_fields(call.app_state(), kind, original, created_id));
        return reply(fields);
    });
}

// The commits hold the mutation from the check to the settled flag (engine/revision.hpp).
void register_commit_commands(CommandTable& table) {
    table.add("get_pen_revision", [](CommandCall& call) -> CommandResult {
        // The dereferenced pointer lives until the reply has been built, so a commit storing
        // another revision meanwhile does not affect this answer.
        return reply(*call.app_state().pen_revision.get());
    });

    table.add("set_pen_revision", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(PenRevision revision, call.arg<PenRevision>("revision"));
        AppState& s = call.app_state();
        auto m = s.begin_mutation();
        // The revision is moved in whole, not merged here. On failure the macro returns and `m`
        // ends with the handler; on success the result is encoded before the mutation is released.
        DELVA_TRY(PenRevisionResult result, commit_pen_revision(s, m, std::move(revision)));
        return reply(result);
    });

    table.add("get_attribute_revision", [](CommandCall& call) -> CommandResult {
        return reply(*call.app_state().attribute_revision.get());
    });

    table.add("set_attribute_revision", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(AttributeRevision revision, call.arg<AttributeRevision>("revision"));
        AppState& s = call.app_state();
        auto m = s.begin_mutation();
        // Same pattern as the pen revision: the mutation opened above must stay open across the
        // whole commit.
        DELVA_TRY(AttributeRevisionResult result, commit_attribute_revision(s, m, std::move(revision)));
        return reply(result);
    });

    table.add("get_revision_propagation", [](CommandCall& call) -> CommandResult {
        return reply(*call.app_state().propagate_revision.get());
    });

    table.add("set_revision_propagation", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(bool enabled, call.arg<bool>("enabled"));
        AppState& s = call.app_state();
        auto m = s.begin_mutation();
        // Has no failure to report, hence the null reply.
        set_revision_propagation(s, m, enabled);
        return reply_null();
    });
}

}  // namespace

// Registration only fills the table; no state is read until a command is called.
void register_revision_commands(CommandTable& table) {
    register_attribute_export_commands(table);
    register_field_commands(table);
    register_commit_commands(table);
}

}  // namespace delva::commands

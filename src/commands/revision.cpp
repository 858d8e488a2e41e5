#include "commands/revision.hpp"

#include "engine/attribute_revision.hpp"
#include "engine/export_xml.hpp"
#include "models/export_plan.hpp"
#include "models/field_descriptor.hpp"

namespace delva::commands {

namespace {

// --- The attribute export ---------------------------------------------------------------------

// Neither command takes a checkpoint or changes the state: the plan is recomputed from the
// current state on every call.
void register_attribute_export_commands(CommandTable& table) {
    table.add("preview_attribute_export", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(ExportScope scope, call.arg<ExportScope>("scope"));
        DELVA_TRY(ExportRun run, run_attribute_export(call.app_state(), scope));
        return reply(run.plan);
    });
    table.add("export_attribute_xml", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(std::string path, call.arg<std::string>("path"));
        DELVA_TRY(ExportScope scope, call.arg<ExportScope>("scope"));
        DELVA_TRY(std::optional<ZoneStampChoices> choices, call.opt_arg<ZoneStampChoices>("zoneStamps"));
        DELVA_TRY(AttributeExportPlan plan,
                  write_attribute_export(call.app_state(), path, scope, choices.value_or(ZoneStampChoices{})));
        return reply(plan);
    });
}

}  // namespace

void register_revision_commands(CommandTable& table) {
    register_attribute_export_commands(table);
    table.add("get_attribute_fields", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(AttributeKind kind, call.arg<AttributeKind>("kind"));
        DELVA_TRY(std::optional<std::uint32_t> original, call.opt_arg<std::uint32_t>("original"));
        DELVA_TRY(std::optional<std::string> created_id, call.opt_arg<std::string>("createdId"));
        DELVA_TRY(std::vector<FieldDescriptor> fields,
                  revised_attribute_fields(call.app_state(), kind, original, created_id));
        return reply(fields);
    });
}

}  // namespace delva::commands

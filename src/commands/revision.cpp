#include "commands/revision.hpp"

#include "engine/attribute_revision.hpp"
#include "models/field_descriptor.hpp"

namespace delva::commands {

void register_revision_commands(CommandTable& table) {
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

/*
 * Registers the commands that save, describe, load and clear one stored set of defaults, passing a
 * failure of the engine's storage calls straight back to the caller.
 */
#include "commands/defaults.hpp"

#include "engine/original_defaults.hpp"
#include "state/app_state.hpp"

namespace delva::commands {

void register_defaults_commands(CommandTable& table) {
    table.add("save_original_defaults", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(OriginalDefaultsInfo info, save_original_defaults(call.app_state()));
        return reply(info);
    });

    table.add("get_original_defaults", [](CommandCall&) -> CommandResult {
        DELVA_TRY(std::optional<OriginalDefaultsInfo> info, get_original_defaults());
        return reply(info);
    });

    table.add("load_original_defaults", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(bool automatic, call.arg<bool>("automatic"));
        DELVA_TRY(std::optional<OriginalDefaults> defaults, read_original_defaults());
        // Having nothing saved is a normal answer, not a failure: the reply is an empty report and
        // no mutation is begun.
        if (!defaults) return reply(std::optional<ImportReport>());
        AppState& state = call.app_state();
        // The defaults are already in hand here, so a failed read leaves the state unchanged and
        // the mutation does not span the reading.
        auto m = state.begin_mutation();
        return reply(std::optional<ImportReport>(install_original_defaults(state, m, std::move(*defaults), automatic)));
    });

    table.add("clear_original_defaults", [](CommandCall&) -> CommandResult {
        DELVA_TRY_VOID(clear_original_defaults());
        return reply_null();
    });
}

}  // namespace delva::commands

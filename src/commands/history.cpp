#include "commands/history.hpp"

#include "state/app_state.hpp"
#include "state/history.hpp"

namespace delva::commands {

void register_history_commands(CommandTable& table) {
    table.add("checkpoint", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(auto label, call.arg<std::string>("label"));
        AppState& state = call.app_state();
        auto m = state.begin_mutation();
        return answer(checkpoint(state, m, std::move(label)));
    });

    table.add("undo_edit", [](CommandCall& call) -> CommandResult {
        AppState& state = call.app_state();
        auto m = state.begin_mutation();
        DELVA_TRY(auto history, undo_edit(state, m));
        return answer(history);
    });

    table.add("redo_edit", [](CommandCall& call) -> CommandResult {
        AppState& state = call.app_state();
        auto m = state.begin_mutation();
        DELVA_TRY(auto history, redo_edit(state, m));
        return answer(history);
    });

    table.add("get_history_state", [](CommandCall& call) -> CommandResult {
        return answer(read_history_state(call.app_state()));
    });
}

}  // namespace delva::commands

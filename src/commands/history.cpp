/*
 * Puts the change history behind the command table. Each state-changing body opens a mutation and
 * passes it to its namesake in the enclosing namespace, so the resulting history is computed
 * before the mutation ends. The registered handlers only decode arguments and encode replies.
 */
#include "commands/history.hpp"

#include "state/app_state.hpp"
#include "state/history.hpp"

namespace delva::commands {

HistoryState checkpoint(AppState& state, std::string label) {
    auto m = state.begin_mutation();
    return delva::checkpoint(state, m, std::move(label));
}

Result<HistoryState, std::string> undo_edit(AppState& state) {
    auto m = state.begin_mutation();
    return delva::undo_edit(state, m);
}

Result<HistoryState, std::string> redo_edit(AppState& state) {
    auto m = state.begin_mutation();
    return delva::redo_edit(state, m);
}

void set_dirty_listener(AppState& state, DirtyListener listener) {
    auto m = state.begin_mutation();
    delva::set_dirty_listener(state, m, std::move(listener));
}

void register_history_commands(CommandTable& table) {
    table.add("checkpoint", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(auto label, call.arg<std::string>("label"));
        return reply(checkpoint(call.app_state(), std::move(label)));
    });

    table.add("undo_edit", [](CommandCall& call) -> CommandResult {
        // A refused undo returns here with its text as the command's error, so a reply carries a
        // history only after success.
        DELVA_TRY(auto history, undo_edit(call.app_state()));
        return reply(history);
    });

    table.add("redo_edit", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(auto history, redo_edit(call.app_state()));
        return reply(history);
    });

    table.add("get_history_state", [](CommandCall& call) -> CommandResult {
        // A plain read: this handler opens no mutation of its own.
        return reply(read_history_state(call.app_state()));
    });
}

}  // namespace delva::commands

#pragma once

// The change-history commands: checkpoint, undo_edit, redo_edit, get_history_state.

#include <string>

#include "commands/command_frame.hpp"
#include "models/history_state.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace delva::commands {

// The bodies of the three commands that change the history, each under the mutation mutex
// (also what the benchmarks measure).
HistoryState checkpoint(AppState& state, std::string label);
Result<HistoryState, std::string> undo_edit(AppState& state);
Result<HistoryState, std::string> redo_edit(AppState& state);

// Stores the listener of the unsaved flag (start-up installs the one that emits
// "dirty-changed"), replacing any stored before.
void set_dirty_listener(AppState& state, DirtyListener listener);

void register_history_commands(CommandTable& table);

}  // namespace delva::commands

#pragma once

// The change history and the unsaved flag.
//
// Before a change the front end asks for a checkpoint with a label; undo and redo exchange
// the current state with the top snapshot of a stack. The unsaved flag is the comparison of
// the current state id with the saved one (state/fingerprint_log.hpp), and the dirty
// listener hears each flip exactly once.
//
// Every function that changes something takes the Mutation of the calling command.
// A plain edit ends with mark_dirty, after it has stored what it changed.

#include <optional>
#include <string>

#include "models/history_state.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace delva {

StateId current_state_id(const AppState& state);

// The unsaved flag.
bool is_dirty(const AppState& state);
// Stores the flag; when it flipped, calls the listener (after the flag's lock is released).
void set_dirty(AppState& state, Mutation& m, bool value);
// A plain edit: a fresh state id (fingerprint entries emptied), then the flag set.
void mark_dirty(AppState& state, Mutation& m);
// Saved id := current id, flag cleared.
void mark_saved(AppState& state, Mutation& m);
// mark_saved only when the current id is still `id` (nothing changed since it was read);
// answers whether it did. A save marks the id it captured; an edit that landed meanwhile
// keeps the project unsaved.
bool mark_saved_if_current(AppState& state, Mutation& m, StateId id);

void set_dirty_listener(AppState& state, Mutation& m, DirtyListener listener);

// Both stacks and the fingerprint entries emptied; the ids kept.
void clear_history(AppState& state, Mutation& m);
// After the parts were replaced by another project's (new, open): the next project epoch, the
// history and the caches emptied, a fresh state id and that id saved. No id ever names two different
// contents, so work that captured an id before (a save writing its file) cannot mistake the
// new project for the one it captured.
void begin_other_project(AppState& state, Mutation& m);
// Appends to a stack of at most 30 entries, dropping the oldest; dropped entries are
// released after the mutation ends.
void push_undo_snapshot(std::deque<HistoryEntry>& stack, HistoryEntry entry, Mutation& m);

HistoryState read_history_state(const AppState& state);

// The four history commands' bodies.
HistoryState checkpoint(AppState& state, Mutation& m, std::string label);
Result<HistoryState, std::string> undo_edit(AppState& state, Mutation& m);  // "Nada para desfazer"
Result<HistoryState, std::string> redo_edit(AppState& state, Mutation& m);  // "Nada para refazer"

// Revision commits (the revision work computes the fingerprints, with no lock held):
// before the commit changes anything, record the current state under the current id...
void remember_fingerprint(AppState& state, Mutation& m, StateFingerprint before);
// ...and after it has stored its changes, take back the id of a recorded equal state or a
// fresh one, then settle the flag by comparing with the saved id.
void settle_dirty_by_fingerprint(AppState& state, Mutation& m, StateFingerprint after);
// The same, keeping the fingerprint with the generations it was computed from...
void settle_dirty_by_fingerprint(AppState& state, Mutation& m, StateFingerprint after, FingerprintSource source);
// ...so that the next commit can start from it while those parts stay as they are.
std::optional<StateFingerprint> settled_fingerprint(const AppState& state, const FingerprintSource& source);

}  // namespace delva

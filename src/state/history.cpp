/*
 * Keeps the undo and redo stacks, the state ids and the unsaved flag in step as commands change
 * the state. A checkpoint pushes a snapshot and empties redo; undo and redo share one routine that
 * trades the current state for the top of one stack and files it on the other. Where the stacks
 * and the fingerprint log are locked together, the stacks come first, and the log's lock is let go
 * before set_dirty runs.
 */
#include "state/history.hpp"

#include <cstdio>
#include <cstdlib>

namespace delva {

namespace {

// A Mutation of one state used on another would guard nothing.
void expect_owner(const AppState& s, const Mutation& m) {
    if (m.owner() != &s) {
        std::fputs("delva: a Mutation was used on a state it does not lock\n", stderr);
        std::abort();
    }
}

// Takes no lock itself, so the caller must hold the one on history_stacks. The label is a copy and
// outlives that lock.
std::optional<std::string> top_label(const std::deque<HistoryEntry>& stack) {
    if (stack.empty()) return std::nullopt;
    return stack.back().label;
}

}  // namespace

StateId current_state_id(const AppState& s) {
    std::shared_lock lock(s.fingerprint_log.mutex);
    return s.fingerprint_log.value.current();
}

bool is_dirty(const AppState& s) {
    std::shared_lock lock(s.dirty.mutex);
    return s.dirty.value;
}

void set_dirty(AppState& s, Mutation& m, bool value) {
    expect_owner(s, m);
    bool old = false;
    {
        std::unique_lock lock(s.dirty.mutex);
        old = std::exchange(s.dirty.value, value);
    }
    // Two edits in a row flip the flag once: the first finds false and goes on to the listener,
    // the second finds true and stops here.
    if (old == value) return;
    // Called under the mutation mutex, so the flips of different commands reach the front
    // end in the order they happened.
    std::shared_lock lock(s.dirty_listener.mutex);
    // The listener runs with the mutation mutex and its own read lock held, so it must not start a
    // command or replace itself: this thread cannot take either lock again.
    if (s.dirty_listener.value) s.dirty_listener.value(value);
}

void mark_dirty(AppState& s, Mutation& m) {
    expect_owner(s, m);
    {
        std::unique_lock lock(s.fingerprint_log.mutex);
        s.fingerprint_log.value.new_state_id();
    }
    set_dirty(s, m, true);
}

void mark_saved(AppState& s, Mutation& m) {
    expect_owner(s, m);
    {
        std::unique_lock lock(s.fingerprint_log.mutex);
        s.fingerprint_log.value.mark_saved();
    }
    set_dirty(s, m, false);
}

bool mark_saved_if_current(AppState& s, Mutation& m, StateId id) {
    expect_owner(s, m);
    {
        std::unique_lock lock(s.fingerprint_log.mutex);
        // Comparing and marking under one lock leaves no gap for another id. A mismatch returns
        // with the flag and the listener untouched.
        if (s.fingerprint_log.value.current() != id) return false;
        s.fingerprint_log.value.mark_saved();
    }
    set_dirty(s, m, false);
    return true;
}

void set_dirty_listener(AppState& s, Mutation& m, DirtyListener listener) {
    expect_owner(s, m);
    DirtyListener old;
    {
        std::unique_lock lock(s.dirty_listener.mutex);
        old = std::exchange(s.dirty_listener.value, std::move(listener));
    }
    m.defer_release_value(std::move(old));
}

void clear_history(AppState& s, Mutation& m) {
    expect_owner(s, m);
    HistoryStacks dropped;
    {
        std::unique_lock stacks(s.history_stacks.mutex);
        std::swap(dropped, s.history_stacks.value);
        std::unique_lock log(s.fingerprint_log.mutex);
        s.fingerprint_log.value.clear_entries();
    }
    m.defer_release_value(std::move(dropped));
}

void begin_other_project(AppState& s, Mutation& m) {
    s.next_project_epoch(m);
    clear_history(s, m);
    m.defer_release(s.favorite_preview_maps.clear());
    m.defer_release(s.favorite_moves.clear());
    {
        // clear_history keeps the ids, so a new one is drawn here, and before mark_saved, which
        // saves whatever id is current. In the other order the new project would start with an id
        // that differs from the saved one.
        std::unique_lock lock(s.fingerprint_log.mutex);
        s.fingerprint_log.value.new_state_id();
    }
    mark_saved(s, m);
}

// The caller must hold the lock on the stacks. A full stack loses its oldest entry first, so the
// append brings it back to kMaxEntries.
void push_undo_snapshot(std::deque<HistoryEntry>& stack, HistoryEntry entry, Mutation& m) {
    if (stack.size() >= HistoryStacks::kMaxEntries) {
        m.defer_release_value(std::move(stack.front()));
        stack.pop_front();
    }
    stack.push_back(std::move(entry));
}

HistoryState read_history_state(const AppState& s) {
    std::shared_lock lock(s.history_stacks.mutex);
    return {top_label(s.history_stacks.value.undo), top_label(s.history_stacks.value.redo)};
}

HistoryState checkpoint(AppState& s, Mutation& m, std::string label) {
    expect_owner(s, m);
    // The snapshot carries the id from before this checkpoint.
    HistoryEntry entry{std::move(label), snapshot_state(s)};
    std::deque<HistoryEntry> dropped_redo;
    {
        std::unique_lock stacks(s.history_stacks.mutex);
        push_undo_snapshot(s.history_stacks.value.undo, std::move(entry), m);
        std::swap(dropped_redo, s.history_stacks.value.redo);
        std::unique_lock log(s.fingerprint_log.mutex);
        s.fingerprint_log.value.new_state_id();
    }
    // An emptied redo stack can hold the last references to large files: free it only after
    // the mutation mutex is let go.
    m.defer_release_value(std::move(dropped_redo));
    return read_history_state(s);
}

namespace {

// Undoing an edit labelled "Rename" files the state being left on redo under the same label, so
// redo names the same edit. An empty stack fails before anything has changed.
Result<HistoryState, std::string> step(AppState& s, Mutation& m, bool undo) {
    expect_owner(s, m);
    HistoryEntry popped;
    {
        std::unique_lock stacks(s.history_stacks.mutex);
        auto& from = undo ? s.history_stacks.value.undo : s.history_stacks.value.redo;
        if (from.empty()) return fail(undo ? "Nada para desfazer" : "Nada para refazer");
        popped = std::move(from.back());
        from.pop_back();
    }
    // Must come before restore_snapshot, or the other stack would receive the restored state. The
    // stacks lock is free meanwhile, so a reader can briefly find the entry in neither stack.
    HistoryEntry current{popped.label, snapshot_state(s)};
    restore_snapshot(s, m, popped.snapshot);
    {
        std::unique_lock stacks(s.history_stacks.mutex);
        auto& to = undo ? s.history_stacks.value.redo : s.history_stacks.value.undo;
        push_undo_snapshot(to, std::move(current), m);
    }
    m.defer_release_value(std::move(popped));
    return read_history_state(s);
}

}  // namespace

Result<HistoryState, std::string> undo_edit(AppState& s, Mutation& m) { return step(s, m, true); }
Result<HistoryState, std::string> redo_edit(AppState& s, Mutation& m) { return step(s, m, false); }

void remember_fingerprint(AppState& s, Mutation& m, StateFingerprint before) {
    expect_owner(s, m);
    std::unique_lock lock(s.fingerprint_log.mutex);
    auto& log = s.fingerprint_log.value;
    log.push(std::move(before), log.current());
}

void settle_dirty_by_fingerprint(AppState& s, Mutation& m, StateFingerprint after) {
    expect_owner(s, m);
    bool differs = false;
    {
        std::unique_lock lock(s.fingerprint_log.mutex);
        auto& log = s.fingerprint_log.value;
        log.settle(std::move(after));
        // If the saved id is 5 and a revision brings back the content recorded under 5, settle
        // makes 5 current again and the flag is cleared.
        differs = log.current() != log.saved();
    }
    set_dirty(s, m, differs);
}

void settle_dirty_by_fingerprint(AppState& s, Mutation& m, StateFingerprint after, FingerprintSource source) {
    {
        std::unique_lock lock(s.fingerprint_log.mutex);
        s.fingerprint_log.value.keep_settled(source, after);
    }
    settle_dirty_by_fingerprint(s, m, std::move(after));
}

std::optional<StateFingerprint> settled_fingerprint(const AppState& s, const FingerprintSource& source) {
    std::shared_lock lock(s.fingerprint_log.mutex);
    const StateFingerprint* kept = s.fingerprint_log.value.settled_for(source);
    // The pointer leads into the log, so the value is copied while the read lock still holds off
    // changes.
    return kept ? std::optional<StateFingerprint>(*kept) : std::nullopt;
}

}  // namespace delva

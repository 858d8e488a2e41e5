#pragma once

// The one lock order of the application state.
//
// Every lock of AppState has a rank; a thread may only take a lock whose rank is higher than
// every lock it already holds. The ranks are the order in which AppState declares its parts
// (a test checks that the two agree), with the mutation mutex first of all: a command takes
// the mutation mutex before any part's lock, never while holding one.
//
// The order is checked at run time on every acquisition (a thread-local list of held ranks,
// a few nanoseconds). A violation is logged and counted; in strict mode (tests, or
// DELVA_LOCK_ORDER=strict in the environment) it aborts, so a potential deadlock shows up
// as a failing test instead of a rare hang on a user's machine.

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string_view>

namespace delva {

enum class LockRank : std::uint8_t {
    mutation = 0,
    // The parts, in declaration order in AppState.
    original_attributes,
    new_attributes,
    original_attribute_file,
    new_attribute_file,
    original_pen_table,
    new_pen_table,
    pen_revision,
    attribute_revision,
    properties,
    meaning_index_cache,
    type_mappings,
    value_mappings,
    granular_replacements,
    applied_favorites,
    properties_file_path,
    original_attributes_path,
    new_attributes_path,
    favorites_folder_path,
    project_path,
    propagate_revision,
    last_search,
    search_results,
    processing_stats,
    history_stacks,
    fingerprint_log,
    dirty_listener,
    dirty,
    count_,
};

std::string_view lock_rank_name(LockRank rank);

namespace lock_order {

// Called by the ranked mutexes; exposed for tests.
void on_acquire(LockRank rank);
void on_release(LockRank rank);

// Number of violations seen since start (all threads).
std::uint64_t violations();
// Strict: a violation aborts the process after logging it.
void set_strict(bool strict);
bool strict();

}  // namespace lock_order

// A reader-writer mutex that takes part in the order check. Meets SharedMutex, so
// std::shared_lock and std::unique_lock work with it.
class RankedSharedMutex {
public:
    explicit RankedSharedMutex(LockRank rank) : rank_(rank) {}
    RankedSharedMutex(const RankedSharedMutex&) = delete;
    RankedSharedMutex& operator=(const RankedSharedMutex&) = delete;

    void lock() {
        lock_order::on_acquire(rank_);
        m_.lock();
    }
    void unlock() {
        m_.unlock();
        lock_order::on_release(rank_);
    }
    bool try_lock() {
        lock_order::on_acquire(rank_);
        if (m_.try_lock()) return true;
        lock_order::on_release(rank_);
        return false;
    }
    void lock_shared() {
        lock_order::on_acquire(rank_);
        m_.lock_shared();
    }
    void unlock_shared() {
        m_.unlock_shared();
        lock_order::on_release(rank_);
    }
    bool try_lock_shared() {
        lock_order::on_acquire(rank_);
        if (m_.try_lock_shared()) return true;
        lock_order::on_release(rank_);
        return false;
    }

    LockRank rank() const { return rank_; }

private:
    std::shared_mutex m_;
    LockRank rank_;
};

}  // namespace delva

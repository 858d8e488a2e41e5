#pragma once

// The one lock order of the application state.
//
// Every lock of AppState has a rank; a thread may only take a lock whose rank is higher than
// every lock it already holds. The ranks are the order in which AppState declares its parts
// (state_parts.hpp; a test checks that the declarations agree), with the mutation mutex first of all: a command takes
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

#include "state/state_parts.hpp"

namespace delva {

#define DELVA_PART_RANK(name, ...) name,
#define DELVA_MECHANISM_RANK(name) name,
enum class LockRank : std::uint8_t {
    mutation = 0,
    DELVA_STATE_PARTS(DELVA_PART_RANK)
    DELVA_MECHANISM_PARTS(DELVA_MECHANISM_RANK)
    count_,
};
#undef DELVA_PART_RANK
#undef DELVA_MECHANISM_RANK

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

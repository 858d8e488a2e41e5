#pragma once

// The building blocks of AppState: parts that hold shared immutable values, the mutation
// mutex and its proof object, and reading or replacing several parts as one moment.
//
// A part holds a std::shared_ptr<const T>. Readers copy the pointer under the part's read
// lock and then work on the value with no lock held: nobody can change a value that is
// shared, only replace it. Writers build a new value and swap it in under the write lock.
// So a lock is only ever held for a pointer copy or swap, and a history snapshot is a set of
// pointers, however large the attribute files are.
//
// Every change goes through a Mutation: the proof that the caller holds the state's one
// mutation mutex. A command that changes the state takes it once, at its start, and hands it
// down; functions that change parts take it as a parameter and never lock it themselves.
// Because writers are serialised by it, a writer may read parts one by one and rely on them
// not changing under it; readers that need several parts as one moment use read_together.
//
// Values replaced while a Mutation is alive are released only after the mutation mutex is
// let go (when the Mutation ends), so no other command waits while, say, an emptied redo
// stack full of old attribute files is freed.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "state/lock_order.hpp"

namespace delva {

class Mutation;

// A value made shared and immutable, as a part holds it.
template <class T>
std::shared_ptr<const T> shared_value(T value = T{}) {
    return std::make_shared<const T>(std::move(value));
}
// The same for an optional value: none stays none (a null pointer).
template <class T>
std::shared_ptr<const T> shared_optional(std::optional<T> value) {
    return value ? std::make_shared<const T>(std::move(*value)) : nullptr;
}

// A part of the state: a shared immutable value (or none: a null pointer, for the parts whose
// value is optional) behind its own reader-writer lock.
template <class T>
class Part {
public:
    using Ptr = std::shared_ptr<const T>;

    explicit Part(LockRank rank, Ptr initial = nullptr) : mutex_(rank), value_(std::move(initial)) {}
    Part(const Part&) = delete;
    Part& operator=(const Part&) = delete;

    // The current value (null for none), under the read lock.
    Ptr get() const {
        std::shared_lock lock(mutex_);
        return value_;
    }

    // A copy of the value, or none: for the small parts whose value is optional (paths, the
    // pen-table selections).
    std::optional<T> copy() const {
        Ptr p = get();
        return p ? std::optional<T>(*p) : std::nullopt;
    }

    // The value with its generation: a number that changes with every replacement of the
    // value, so a cache can tell that it was built from this very value (an address could be
    // reused by a later value; a generation never is).
    struct Versioned {
        Ptr value;
        std::uint64_t generation = 0;
    };
    Versioned get_versioned() const {
        std::shared_lock lock(mutex_);
        return {value_, generation_};
    }

    // Replaces the value. The old one is released after the mutation mutex is let go.
    inline void set(Mutation& m, Ptr value);
    void set(Mutation& m, T value) { set(m, std::make_shared<const T>(std::move(value))); }
    // Sets none (for the parts whose value is optional).
    void clear(Mutation& m) { set(m, Ptr()); }

    // For derived caches only (written by readers, never part of what a command changes):
    // replaces the value without a Mutation and returns the old one for the caller to drop.
    Ptr exchange_derived(Ptr value) {
        std::unique_lock lock(mutex_);
        ++generation_;
        std::swap(value_, value);
        return value;
    }

    LockRank rank() const { return mutex_.rank(); }

    // Used by read_together / install_together, which hold the lock themselves.
    RankedSharedMutex& mutex() const { return mutex_; }
    const Ptr& value_locked() const { return value_; }
    std::uint64_t generation_locked() const { return generation_; }
    Ptr swap_locked(Ptr value) {
        ++generation_;
        std::swap(value_, value);
        return value;
    }

private:
    mutable RankedSharedMutex mutex_;
    Ptr value_;
    std::uint64_t generation_ = 0;
};

// A mechanism part (flag, log, stacks, listener): a plain value changed in place, always
// under its lock. Only the state's own operations touch these.
template <class T>
struct Guarded {
    explicit Guarded(LockRank rank, T initial = T{}) : mutex(rank), value(std::move(initial)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    mutable RankedSharedMutex mutex;
    T value;
};

// Proof that the caller holds the mutation mutex of one AppState; see the top of this file.
class Mutation {
public:
    Mutation(const Mutation&) = delete;
    Mutation& operator=(const Mutation&) = delete;
    ~Mutation() {
        lock_.unlock();
        released_.clear();
    }

    // Keeps `value` alive until the mutation mutex has been released.
    void defer_release(std::shared_ptr<const void> value) {
        if (value) released_.push_back(std::move(value));
    }
    template <class T>
    void defer_release_value(T&& value) {
        released_.push_back(std::make_shared<const std::decay_t<T>>(std::forward<T>(value)));
    }

    // The state this proof is for (to catch a Mutation of one state used on another).
    const void* owner() const { return owner_; }

private:
    friend struct AppState;
    Mutation(const void* owner, RankedSharedMutex& mutex) : lock_(mutex), owner_(owner) {}

    std::unique_lock<RankedSharedMutex> lock_;
    const void* owner_;
    std::vector<std::shared_ptr<const void>> released_;
};

template <class T>
void Part<T>::set(Mutation& m, Ptr value) {
    Ptr old;
    {
        std::unique_lock lock(mutex_);
        ++generation_;
        old = std::exchange(value_, std::move(value));
    }
    m.defer_release(std::move(old));
}

namespace detail {

// Locks the given mutexes in rank order (whatever order the caller named them in) and
// unlocks them in reverse when it ends.
template <std::size_t N, bool Shared>
class OrderedLocks {
public:
    explicit OrderedLocks(std::array<RankedSharedMutex*, N> mutexes) : m_(mutexes) {
        std::sort(m_.begin(), m_.end(), [](auto* a, auto* b) { return a->rank() < b->rank(); });
        for (auto* m : m_) {
            if constexpr (Shared) m->lock_shared();
            else m->lock();
        }
    }
    ~OrderedLocks() {
        for (std::size_t i = N; i-- > 0;) {
            if constexpr (Shared) m_[i]->unlock_shared();
            else m_[i]->unlock();
        }
    }
    OrderedLocks(const OrderedLocks&) = delete;
    OrderedLocks& operator=(const OrderedLocks&) = delete;

private:
    std::array<RankedSharedMutex*, N> m_;
};

}  // namespace detail

// The values of several parts at one moment: their read locks are held together (taken in
// the published order) while the pointers are copied.
template <class... T>
std::tuple<typename Part<T>::Ptr...> read_together(const Part<T>&... parts) {
    detail::OrderedLocks<sizeof...(T), true> locks({&parts.mutex()...});
    return {parts.value_locked()...};
}

template <class T>
struct Assign {
    Part<T>& part;
    typename Part<T>::Ptr value;
};
template <class T>
Assign<T> assign(Part<T>& part, typename Part<T>::Ptr value) {
    return {part, std::move(value)};
}

// Replaces several parts as one step: their write locks are held together (in the published
// order), so a reader sees either all old or all new values, never a mix.
template <class... T>
void install_together(Mutation& m, Assign<T>... assigns) {
    std::array<std::shared_ptr<const void>, sizeof...(T)> old;
    {
        detail::OrderedLocks<sizeof...(T), false> locks({&assigns.part.mutex()...});
        std::size_t i = 0;
        ((old[i++] = assigns.part.swap_locked(std::move(assigns.value))), ...);
    }
    for (auto& o : old) m.defer_release(std::move(o));
}

}  // namespace delva

#include "state/lock_order.hpp"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace delva {

namespace {

#define DELVA_PART_NAME(name, ...) #name,
#define DELVA_MECHANISM_NAME(name) #name,
constexpr std::array<std::string_view, static_cast<std::size_t>(LockRank::count_)> kNames = {
    "mutation",
    DELVA_STATE_PARTS(DELVA_PART_NAME)
    DELVA_MECHANISM_PARTS(DELVA_MECHANISM_NAME)
};
#undef DELVA_PART_NAME
#undef DELVA_MECHANISM_NAME

// Locks held by this thread, in acquisition order. A thread never holds more than one lock
// of each rank, so the capacity is the number of ranks.
struct Held {
    std::array<LockRank, static_cast<std::size_t>(LockRank::count_)> ranks{};
    std::size_t n = 0;
};
thread_local Held t_held;

std::atomic<std::uint64_t> g_violations{0};

bool strict_from_env() {
    const char* v = std::getenv("DELVA_LOCK_ORDER");
    return v && std::strcmp(v, "strict") == 0;
}
std::atomic<bool> g_strict{strict_from_env()};

void report(LockRank wanted, LockRank held) {
    g_violations.fetch_add(1);
    // Plain stderr: a logger may take locks of its own, and this must work on any thread.
    std::fprintf(stderr, "delva: lock order violated: taking '%.*s' while holding '%.*s'\n",
                 static_cast<int>(lock_rank_name(wanted).size()), lock_rank_name(wanted).data(),
                 static_cast<int>(lock_rank_name(held).size()), lock_rank_name(held).data());
    if (g_strict.load()) std::abort();
}

}  // namespace

std::string_view lock_rank_name(LockRank rank) {
    auto i = static_cast<std::size_t>(rank);
    return i < kNames.size() ? kNames[i] : std::string_view("?");
}

namespace lock_order {

void on_acquire(LockRank rank) {
    Held& h = t_held;
    for (std::size_t i = 0; i < h.n; ++i) {
        if (h.ranks[i] >= rank) {
            report(rank, h.ranks[i]);
            break;
        }
    }
    if (h.n < h.ranks.size()) h.ranks[h.n++] = rank;
}

void on_release(LockRank rank) {
    Held& h = t_held;
    for (std::size_t i = h.n; i-- > 0;) {
        if (h.ranks[i] == rank) {
            for (std::size_t j = i + 1; j < h.n; ++j) h.ranks[j - 1] = h.ranks[j];
            --h.n;
            return;
        }
    }
}

std::uint64_t violations() { return g_violations.load(); }
void set_strict(bool strict) { g_strict.store(strict); }
bool strict() { return g_strict.load(); }

}  // namespace lock_order

}  // namespace delva

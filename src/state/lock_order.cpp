#include "state/lock_order.hpp"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace delva {

namespace {

constexpr std::array<std::string_view, static_cast<std::size_t>(LockRank::count_)> kNames = {
    "mutation",
    "original_attributes",
    "new_attributes",
    "original_attribute_file",
    "new_attribute_file",
    "original_pen_table",
    "new_pen_table",
    "pen_revision",
    "attribute_revision",
    "properties",
    "meaning_index_cache",
    "type_mappings",
    "value_mappings",
    "granular_replacements",
    "applied_favorites",
    "properties_file_path",
    "original_attributes_path",
    "new_attributes_path",
    "favorites_folder_path",
    "project_path",
    "propagate_revision",
    "last_search",
    "search_results",
    "processing_stats",
    "history_stacks",
    "fingerprint_log",
    "dirty_listener",
    "dirty",
};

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

#include "util/memory.hpp"

#include <malloc.h>

#include <cstdlib>

namespace delva::memory {

namespace {

// Measured with bench's concurrent_mixed row (200 concurrent commands, 110,000 properties):
// glibc's default of eight arenas a core reached 2.4 GB at the peak and kept 770 MB after
// new_project; two arenas 720 MB and 41 MB; one arena a little less memory, but the workers
// then queue for the heap (a quarter slower).
constexpr int kArenas = 2;

[[gnu::constructor]] void limit_arenas_when_loaded() { limit_arenas(); }

}  // namespace

void limit_arenas() {
    if (std::getenv("MALLOC_ARENA_MAX") == nullptr) ::mallopt(M_ARENA_MAX, kArenas);
}

void return_free_memory() { ::malloc_trim(0); }

std::unique_lock<std::mutex> large_load_turn() {
    static std::mutex turn;
    return std::unique_lock<std::mutex>(turn);
}

}  // namespace delva::memory

#include "util/memory.hpp"

#include <malloc.h>

#include <cstdlib>

namespace delva::memory {

namespace {

// Measured with bench's concurrent_mixed row (200 concurrent commands, 110,000 properties):
// glibc's default of eight arenas a core reached 2.4 GB at the peak and kept 770 MB after
// new_project; eight arenas 0.84-0.90 GB and 127-154 MB; two 720 MB and 41 MB. Fewer arenas
// make the workers of one large parse queue for the heap: opening the large library's project
// took 1.9-2.5 s with two arenas, 0.8-1.2 s with four and 0.42 s with eight (0.38 s with
// glibc's default), loading its properties 1.5 s, 1.1 s and 0.95 s.
constexpr int kArenas = 8;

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

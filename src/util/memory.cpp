#include "util/memory.hpp"

#include <malloc.h>

#include <cstdlib>

namespace delva::memory {

namespace {

// Measured with bench's concurrent_mixed row (200 concurrent commands, 110,000 properties, large
// loads taking turns): glibc's default of eight arenas a core reached 2.4 GB at the peak and kept
// 770 MB after new_project; eight arenas 710-810 MB and 120-135 MB; two arenas 560-720 MB and
// 35-41 MB, but then the workers that parse an opened project's entries queue for the heap
// (open_project of the large project: 1.2 s with two arenas, 0.72 s with four, 0.44 s with
// eight, against 0.64 s for unzip of the same archive).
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

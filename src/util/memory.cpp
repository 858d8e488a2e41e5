#include "util/memory.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include <cstdlib>

#include "util/work_queue.hpp"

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

void prefault(void* data, std::size_t bytes, unsigned workers) {
#ifdef MADV_POPULATE_WRITE
    if (bytes < (std::size_t{1} << 20)) return;  // a few faults cost less than the request
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (at + page - 1) / page * page;  // whole pages inside the buffer only
    const std::uintptr_t end = (at + bytes) / page * page;
    if (end <= begin) return;
    // A share below a few megabytes is not worth a thread.
    constexpr std::uintptr_t kShare = std::uintptr_t{4} << 20;
    const std::uintptr_t shares = std::clamp<std::uintptr_t>((end - begin) / kShare, 1, std::max(workers, 1u));
    const std::uintptr_t step = (end - begin) / shares / page * page;
    run_each(static_cast<unsigned>(shares), shares, [&](std::size_t i) {
        const std::uintptr_t from = begin + step * i, to = i + 1 == shares ? end : from + step;
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);  // a failure only loses the gain
    });
#else
    (void)data;
    (void)bytes;
    (void)workers;
#endif
}

std::unique_lock<std::mutex> large_load_turn() {
    static std::mutex turn;
    return std::unique_lock<std::mutex>(turn);
}

}  // namespace delva::memory

/*
 * Replaces the global operator new and delete for the whole program and, while a HeapWindow is
 * open, keeps a running total of usable bytes and its peak. The allocating forms go through
 * allocate or allocate_aligned and the deleting forms through release, so both sides count a block
 * by the same measure. The counters are shared by all threads and windows: opening a window sets
 * them to zero, so a nested window also restarts the count of the outer one.
 */
#include "heap_accounting.hpp"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace delva::bench {

namespace {

// The number of open windows; at zero the counting functions return at once.
std::atomic<int> g_windows{0};
std::atomic<std::int64_t> g_net{0};
std::atomic<std::int64_t> g_peak{0};

// Adds the block to the total, then raises the peak if the new total is higher. With a total of
// 100, a peak of 120 and a block of 50 usable bytes, now is 150 and the peak becomes 150. A failed
// exchange reloads peak, so the loop ends once this thread has stored its value or another has
// stored one at least as high.
void count_allocation(void* p) {
    if (g_windows.load(std::memory_order_relaxed) == 0) return;
    const auto n = static_cast<std::int64_t>(malloc_usable_size(p));
    const auto now = g_net.fetch_add(n, std::memory_order_relaxed) + n;
    auto peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

// Has to run before the block is freed, since its size is read from the live block. Releasing a
// block that was allocated before the window opened takes the total below zero.
void count_release(void* p) {
    if (g_windows.load(std::memory_order_relaxed) == 0) return;
    g_net.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}

void* allocate(std::size_t n) {
    // malloc(0) may return null, which operator new would take for exhausted memory, so a request
    // for zero bytes becomes one byte.
    void* p = std::malloc(n ? n : 1);
    if (p) count_allocation(p);
    return p;
}

void* allocate_aligned(std::size_t n, std::align_val_t alignment) {
    void* p = nullptr;
    // posix_memalign accepts only multiples of the pointer size, so where pointers have 8 bytes an
    // alignment of 4 is raised to 8.
    const auto a = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
    if (posix_memalign(&p, a, n ? n : 1) != 0) return nullptr;
    count_allocation(p);
    return p;
}

// Serves plain and aligned blocks alike, because free also takes memory from posix_memalign. Null
// is ignored, as delete requires.
void release(void* p) noexcept {
    if (!p) return;
    count_release(p);
    std::free(p);
}

}  // namespace

HeapWindow::HeapWindow() {
    g_net.store(0, std::memory_order_relaxed);
    g_peak.store(0, std::memory_order_relaxed);
    // Counting is switched on after the counters are cleared, so the first window starts from
    // zero.
    g_windows.fetch_add(1, std::memory_order_relaxed);
}
HeapWindow::~HeapWindow() { g_windows.fetch_sub(1, std::memory_order_relaxed); }
std::int64_t HeapWindow::added() const { return g_net.load(std::memory_order_relaxed); }
std::int64_t HeapWindow::peak() const { return g_peak.load(std::memory_order_relaxed); }

}  // namespace delva::bench

using delva::bench::allocate;
using delva::bench::allocate_aligned;
using delva::bench::release;

void* operator new(std::size_t n) {
    if (void* p = allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = allocate(n)) return p;
    throw std::bad_alloc();
}
// The nothrow forms hand the null on instead of throwing.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) {
    if (void* p = allocate_aligned(n, a)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
    if (void* p = allocate_aligned(n, a)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate_aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate_aligned(n, a); }

// The size and alignment arguments of the forms below are not needed, as the allocator knows its
// own blocks.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }

#pragma once

// Heap accounting for the benchmark binaries, which replace the global operator new and
// delete: while a window is open, every allocation and release made through them counts
// (its usable size), so an operation can report the memory it added and its peak, such as
// what a checkpoint keeps. Outside a window the count costs one relaxed load.
//
//   bench::HeapWindow window;
//   checkpoint(state, "history.edit");
//   added_ = window.added();

#include <cstdint>

namespace delva::bench {

class HeapWindow {
public:
    HeapWindow();
    ~HeapWindow();
    HeapWindow(const HeapWindow&) = delete;
    HeapWindow& operator=(const HeapWindow&) = delete;

    // Bytes allocated and not released since the window opened (negative when it freed more).
    std::int64_t added() const;
    // The highest value `added()` reached.
    std::int64_t peak() const;
};

}  // namespace delva::bench

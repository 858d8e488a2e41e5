#pragma once

// A bound on the memory that reading JSON texts may take, for texts whose shape is not ours:
// a text's values cost its reader many times their bytes ("[]," is 3 bytes, the value it
// becomes 32 or more, a record read from `["","","",0,null]` some 200), so a bound on a text's
// length alone lets a small file take gigabytes. A reader given a budget charges what it
// allocates as it reads and stops with a failure once the budget is spent; one budget may be
// shared by the texts of one read (a project's entries, read on several workers) and may grow
// as more input arrives (as those entries inflate).

#include <atomic>
#include <cstdint>
#include <string_view>

namespace delva::json {

// The message of a read stopped by its budget (with the position it had reached). The caller
// that set the budget knows it is spent and says so in its own words.
inline constexpr std::string_view kBudgetSpent = "memory budget spent";

class MemoryBudget {
public:
    explicit MemoryBudget(std::uint64_t bytes) : limit_(bytes) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Room for `bytes` more.
    void grow(std::uint64_t bytes) { limit_.fetch_add(bytes, std::memory_order_relaxed); }

    // Counts `bytes` as taken. False when they pass the budget, which is then spent: every
    // later charge fails too, so that the other reads sharing it stop as well.
    bool charge(std::uint64_t bytes) {
        if (spent_.load(std::memory_order_relaxed)) return false;
        const std::uint64_t now = charged_.fetch_add(bytes, std::memory_order_relaxed) + bytes;
        if (now <= limit_.load(std::memory_order_relaxed)) return true;
        spent_.store(true, std::memory_order_relaxed);
        return false;
    }

    // Whether `bytes` more would still be inside the budget, without taking them: for memory
    // held only a moment, such as a buffer's old copy while it grows. False once spent.
    bool fits(std::uint64_t bytes) {
        if (spent_.load(std::memory_order_relaxed)) return false;
        if (charged_.load(std::memory_order_relaxed) + bytes <= limit_.load(std::memory_order_relaxed)) return true;
        spent_.store(true, std::memory_order_relaxed);
        return false;
    }

    bool spent() const { return spent_.load(std::memory_order_relaxed); }
    std::uint64_t charged() const { return charged_.load(std::memory_order_relaxed); }
    std::uint64_t limit() const { return limit_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> limit_;
    std::atomic<std::uint64_t> charged_{0};
    std::atomic<bool> spent_{false};
};

}  // namespace delva::json

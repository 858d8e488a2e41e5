#pragma once

// Bounds on what a step of a test may take in memory, read from the process itself. The step
// runs in a child of its own (a death test, which runs the test again alone in a fresh
// process), so that the peak is the step's and not the other tests', and a regression cannot
// take the machine's memory: the child's address space is capped a little above what it may
// take.
//
//   GTEST_FLAG_SET(death_test_style, "threadsafe");
//   EXPECT_EXIT(test::run_within(kBudget, [&] { return read_the_file().ok(); }),
//               ::testing::ExitedWithCode(0), "");

#include <malloc.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace delva::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderSanitizers = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderSanitizers = true;
#else
inline constexpr bool kUnderSanitizers = false;
#endif
#else
inline constexpr bool kUnderSanitizers = false;
#endif

// A value of /proc/self/status in bytes ("VmHWM", "VmRSS", "VmSize").
inline std::uint64_t status_bytes(const std::string& key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1)) * 1024;
    }
    return 0;
}

// Runs `step` with its peak resident memory counted from here, and exits: 0 when the step
// answers true and the peak grew by at most `budget` bytes, 1 otherwise, telling the growth on
// standard error either way. The address space is capped a GiB above the budget.
[[noreturn]] inline void run_within(std::uint64_t budget, const std::function<bool()>& step) {
    const rlimit cap{status_bytes("VmSize") + budget + (std::uint64_t{1} << 30), RLIM_INFINITY};
    ::setrlimit(RLIMIT_AS, &cap);
    ::malloc_trim(0);                            // what the set-up let go is not counted
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const std::uint64_t start = status_bytes("VmHWM");
    const bool answered = step();
    const std::uint64_t grew = status_bytes("VmHWM") - start;
    std::fprintf(stderr, "peak grew by %llu bytes (budget %llu)\n", static_cast<unsigned long long>(grew),
                 static_cast<unsigned long long>(budget));
    std::_Exit(answered && grew <= budget ? 0 : 1);
}

}  // namespace delva::test

/*
 * Reads the process's memory figures from Linux's /proc, and tracks a peak over a span of time
 * with a sampling thread. That thread shares two atomics with its owner, a stop flag and the
 * running maximum, so no lock is needed.
 */
#include "resident_memory.hpp"

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace delva::bench {

void reset_peak_resident() {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

double resident_bytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line)) {
        // The field name includes its colon; stod skips the padding and stops at the unit, so
        // "VmHWM: 2048 kB" gives 2048 * 1024 = 2097152.
        if (line.compare(0, n, field) == 0) return std::stod(line.substr(n + 1)) * 1024.0;
    }
    return 0;
}

void release_free_heap() { ::malloc_trim(0); }

std::uint64_t resident_now() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// The first sample is taken before the thread starts, so even an immediate stop() has a figure.
ResidentPeak::ResidentPeak() : peak_(resident_now()) {
    sampler_ = std::thread([this] {
        while (!done_.load()) {
            const std::uint64_t now = resident_now();
            std::uint64_t seen = peak_.load();
            while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}

ResidentPeak::~ResidentPeak() { stop(); }

std::uint64_t ResidentPeak::stop() {
    done_.store(true);
    // The check lets the destructor call stop() again after an explicit one.
    if (sampler_.joinable()) sampler_.join();
    return peak_.load();
}

}  // namespace delva::bench

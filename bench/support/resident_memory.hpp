#pragma once

// The process's resident memory as Linux reports it, for rows that measure the peak of one
// step apart from the setup before it: the peak (VmHWM) can be reset to the current
// resident size through /proc/self/clear_refs, and read back after the step.
//
//   bench::reset_peak_resident();
//   DELVA_TRY_VOID(app.call("open_project", args));
//   peak_ = bench::resident_bytes("VmHWM:");
//
// ResidentPeak samples the resident size instead, for steps whose threads may still hold
// memory the kernel's peak would not separate from the setup's:
//
//   bench::ResidentPeak peak;
//   ... the calls ...
//   peak_ = peak.stop();

#include <atomic>
#include <cstdint>
#include <thread>

namespace delva::bench {

void reset_peak_resident();
// A size field of /proc/self/status ("VmRSS:", "VmHWM:") in bytes; 0 when unreadable.
double resident_bytes(const char* field);
// Gives the heap's free memory back to the system, so that what a setup let go does not
// stay resident under the measured step.
void release_free_heap();

// The process's resident memory now, from /proc/self/statm.
std::uint64_t resident_now();

// The highest resident memory seen, sampled every 5 ms from construction to stop().
class ResidentPeak {
public:
    ResidentPeak();
    ~ResidentPeak();
    ResidentPeak(const ResidentPeak&) = delete;
    ResidentPeak& operator=(const ResidentPeak&) = delete;

    std::uint64_t stop();

private:
    std::atomic<bool> done_{false};
    std::atomic<std::uint64_t> peak_;
    std::thread sampler_;
};

}  // namespace delva::bench

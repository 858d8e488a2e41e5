#pragma once

// The process's resident memory as Linux reports it, for rows that measure the peak of one
// step apart from the setup before it: the peak (VmHWM) can be reset to the current
// resident size through /proc/self/clear_refs, and read back after the step.
//
//   bench::reset_peak_resident();
//   DELVA_TRY_VOID(app.call("open_project", args));
//   peak_ = bench::resident_bytes("VmHWM:");

namespace delva::bench {

void reset_peak_resident();
// A size field of /proc/self/status ("VmRSS:", "VmHWM:") in bytes; 0 when unreadable.
double resident_bytes(const char* field);
// Gives the heap's free memory back to the system, so that what a setup let go does not
// stay resident under the measured step.
void release_free_heap();

}  // namespace delva::bench

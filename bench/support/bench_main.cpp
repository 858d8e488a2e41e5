// delva_bench: every registered operation at every size, with Google Benchmark.
//
//   delva_bench [--sizes=small,medium,large] [--smoke] [Google Benchmark flags]
//
// --sizes (or DELVA_BENCH_SIZES) picks the sizes, all three by default. --smoke (or
// DELVA_BENCH_SMOKE=1) runs every operation once at the smallest size: CI's check that the
// benchmarks still build and run, not a measurement.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "library_inputs.hpp"
#include "operation.hpp"

namespace {

using delva::bench::Library;
using delva::bench::OperationEntry;
using delva::bench::SizePreset;

// One benchmark row. Getting the library and preparing the operation happen before the loop, so
// neither is timed, and a failure in either marks the row as skipped with its message.
void run_operation(benchmark::State& state, const OperationEntry& entry, const SizePreset& size) {
    auto library = delva::bench::library(size);
    if (!library.ok()) {
        state.SkipWithError(library.error().c_str());
        return;
    }
    auto op = entry.make();
    if (auto ready = op->prepare(*library); !ready.ok()) {
        state.SkipWithError(ready.error().c_str());
        return;
    }
    const bool resets = op->needs_reset();
    for (auto _ : state) {
        if (auto done = op->run(); !done.ok()) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError(done.error().c_str());
            break;
        }
        if (resets) {
            state.PauseTiming();
            auto back = op->reset();
            // Timing resumes before the reset's result is looked at, so the pause is closed on the
            // failing path too.
            state.ResumeTiming();
            if (!back.ok()) {
                state.SkipWithError(back.error().c_str());
                break;
            }
        }
    }
    if (op->bytes() > 0) {
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(op->bytes()));
        state.counters["input_bytes"] = static_cast<double>(op->bytes());
    }
    // Read once after the loop, so an operation that overwrites its figures in run() reports those
    // of its last iteration.
    for (const auto& [name, value] : op->counters()) state.counters[name] = value;
}

// Splits at commas and keeps empty items between them: "small,,large" gives "small", "" and
// "large". A trailing comma adds nothing, because "small," leaves an empty rest that ends the
// loop, and an empty text gives an empty list.
std::vector<std::string> split(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        auto comma = text.find(',');
        out.emplace_back(text.substr(0, comma));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> sizes;
    bool smoke = false;
    // The environment is read first so that a --sizes flag replaces its list. Smoke mode can be
    // switched on by either source, and no flag switches it off again.
    if (const char* env = std::getenv("DELVA_BENCH_SIZES"); env && *env) sizes = split(env);
    if (const char* env = std::getenv("DELVA_BENCH_SMOKE"); env && std::strcmp(env, "1") == 0) smoke = true;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a.rfind("--sizes=", 0) == 0)
            sizes = split(a.substr(8));
        else if (a == "--smoke")
            smoke = true;
        else
            args.push_back(argv[i]);
    }
    std::vector<SizePreset> chosen;
    // Smoke mode wins over a list of sizes, whose names are then not even checked.
    if (smoke) {
        chosen.push_back(delva::bench::kSizePresets[0]);
    } else if (sizes.empty()) {
        chosen.assign(std::begin(delva::bench::kSizePresets), std::end(delva::bench::kSizePresets));
    } else {
        for (const auto& s : sizes) {
            auto preset = delva::bench::size_named(s);
            if (!preset) {
                std::cerr << "delva_bench: unknown size " << s << " (small, medium, large)\n";
                return 2;
            }
            chosen.push_back(*preset);
        }
    }
    for (const auto& size : chosen) {
        for (const auto& entry : delva::bench::operations()) {
            // The lambda holds copies of the entry and the size, as it runs only later, from
            // RunSpecifiedBenchmarks.
            auto* b = benchmark::RegisterBenchmark((entry.name + "/" + std::string(size.label)).c_str(),
                                                   [entry, size](benchmark::State& st) { run_operation(st, entry, size); });
            // Wall-clock time, because commands are answered by a worker and the CPU time of the
            // calling thread would miss that work.
            b->Unit(benchmark::kMillisecond)->UseRealTime();
            if (smoke) b->Iterations(1);
        }
    }
    int count = static_cast<int>(args.size());
    // Initialize takes out the flags it knows and lowers count, so what remains besides the
    // program name is unrecognized and ends the program with 2.
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#pragma once

// One measured operation of the program, written once and run by both harnesses: delva_bench
// (Google Benchmark, one figure per operation and size) and delva_bench_peak (the operation
// once in a process of its own, for its peak memory and for bench/compare).
//
// Adding a row: in a bench/*_bench.cpp file, derive from Operation, do the unmeasured setup
// in prepare() (load a state, read an input the operation does not read itself) and the
// measured step in run(), then register it under the name of the command or function it
// measures:
//
//   class SearchAndReplace final : public bench::Operation {
//   public:
//       Status prepare(const bench::Library& library) override { ... load properties ... }
//       Status run() override { ... call search_and_replace through the test host ... }
//   };
//   DELVA_BENCH_OPERATION(SearchAndReplace, "search_and_replace", "replaces a value with 100,000 hits");
//
// run() is called many times after one prepare(): it must leave things as it found them, or
// put them back in reset(), so that every call measures the same work.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "library_inputs.hpp"
#include "util/result.hpp"

namespace delva::bench {

class Operation {
public:
    virtual ~Operation() = default;
    // Unmeasured setup. A failure skips the operation with that text.
    virtual Status prepare(const Library& library) { return {}; }
    // The measured step.
    virtual Status run() = 0;
    // Unmeasured work between two runs, for a step that cannot repeat by itself (an undo
    // needs an entry to undo: reset() redoes). Called only when needs_reset() says so.
    virtual bool needs_reset() const { return false; }
    virtual Status reset() { return {}; }
    // Bytes of input the measured step works through (throughput figures); 0: none.
    virtual std::uint64_t bytes() const { return 0; }
    // Further figures of the last run(), such as the heap a checkpoint added.
    virtual std::vector<std::pair<std::string, double>> counters() const { return {}; }
};

struct OperationEntry {
    std::string name;         // the command or function measured; the figure's name
    std::string description;  // one line: what one run does
    std::function<std::unique_ptr<Operation>()> make;
};

// Every registered operation, sorted by name.
const std::vector<OperationEntry>& operations();
const OperationEntry* find_operation(const std::string& name);

// The text of a failure of the program's own functions, whatever its error type.
template <class E>
std::string error_text(const E& e) {
    if constexpr (std::is_convertible_v<const E&, std::string>)
        return e;
    else if constexpr (requires { e.to_string(); })
        return std::string(e.to_string());
    else if constexpr (requires { e.message(); })
        return std::string(e.message());
    else
        return "failed";
}

struct OperationRegistrar {
    OperationRegistrar(std::string name, std::string description, std::function<std::unique_ptr<Operation>()> make);
};

}  // namespace delva::bench

#define DELVA_BENCH_CONCAT_INNER(a, b) a##b
#define DELVA_BENCH_CONCAT(a, b) DELVA_BENCH_CONCAT_INNER(a, b)
#define DELVA_BENCH_OPERATION(Type, name, description)                                   \
    static const ::delva::bench::OperationRegistrar DELVA_BENCH_CONCAT(delva_bench_op_, \
                                                                       __LINE__)(       \
        name, description, [] { return std::make_unique<Type>(); })

// delva_bench_peak: one operation, once, in a process of its own; prints its time and the
// process's peak resident memory (getrusage), for bench/compare and by hand.
//
//   delva_bench_peak OPERATION (--library=DIR | --size=small|medium|large)
//   delva_bench_peak --list
//
// Output, one line: operation=NAME input_bytes=N seconds=S max_rss_bytes=N
// followed by the operation's own figures as name=value. `seconds` times run() alone; the
// memory covers the whole process (its setup included), which is what a user's process pays.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "library_inputs.hpp"
#include "operation.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: delva_bench_peak OPERATION (--library=DIR | --size=small|medium|large)\n"
    "       delva_bench_peak --list\n";

}  // namespace

int main(int argc, char** argv) {
    std::string name, library_dir, size_label;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--list") {
            for (const auto& e : delva::bench::operations()) std::cout << e.name << '\t' << e.description << '\n';
            return 0;
        }
        if (a.rfind("--library=", 0) == 0)
            library_dir = std::string(a.substr(10));
        else if (a.rfind("--size=", 0) == 0)
            size_label = std::string(a.substr(7));
        else if (!a.empty() && a[0] != '-' && name.empty())
            name = std::string(a);
        else {
            std::cerr << kUsage;
            return 2;
        }
    }
    if (name.empty() || library_dir.empty() == size_label.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    const auto* entry = delva::bench::find_operation(name);
    if (!entry) {
        std::cerr << "delva_bench_peak: no operation " << name << " (see --list)\n";
        return 2;
    }
    delva::Result<delva::bench::Library, std::string> library = delva::fail("no library");
    if (!library_dir.empty()) {
        library = delva::bench::library_at(library_dir);
    } else if (auto preset = delva::bench::size_named(size_label)) {
        // A missing library is generated in a child process, so that the generator's memory
        // does not count as the operation's.
        if (const pid_t child = ::fork(); child == 0) {
            ::_exit(delva::bench::library(*preset).ok() ? 0 : 1);
        } else if (child > 0) {
            int status = 0;
            ::waitpid(child, &status, 0);
        }
        library = delva::bench::library(*preset);
    } else {
        std::cerr << "delva_bench_peak: unknown size " << size_label << "\n";
        return 2;
    }
    if (!library.ok()) {
        std::cerr << "delva_bench_peak: " << library.error() << "\n";
        return 1;
    }
    auto op = entry->make();
    if (auto ready = op->prepare(*library); !ready.ok()) {
        std::cerr << "delva_bench_peak: " << name << ": " << ready.error() << "\n";
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    auto done = op->run();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    if (!done.ok()) {
        std::cerr << "delva_bench_peak: " << name << ": " << done.error() << "\n";
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::cout << "operation=" << name << " input_bytes=" << op->bytes()
              << " seconds=" << seconds.count() << " max_rss_bytes=" << static_cast<long long>(usage.ru_maxrss) * 1024;
    for (const auto& [key, value] : op->counters()) {
        std::cout << ' ' << key << '=';
        if (value == std::floor(value) && std::fabs(value) < 1e15)
            std::cout << static_cast<long long>(value);
        else
            std::cout << value;
    }
    std::cout << std::endl;
    return 0;
}

/*
 * Keeps the table of operations that registrars fill during static initialisation, and hands it
 * out sorted by name. Registration has to be over before the first lookup, because sorting and the
 * duplicate check run once, on that lookup.
 */
#include "operation.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace delva::bench {

namespace {

std::vector<OperationEntry>& registry() {
    // Built on first use, so a registrar in another source file can add to it whatever the order
    // of static initialisation.
    static std::vector<OperationEntry> entries;
    return entries;
}

}  // namespace

const std::vector<OperationEntry>& operations() {
    static const bool sorted = [] {
        auto& entries = registry();
        std::sort(entries.begin(), entries.end(),
                  [](const OperationEntry& a, const OperationEntry& b) { return a.name < b.name; });
        // Two rows under one name would be measured twice and reported as one figure.
        for (std::size_t i = 1; i < entries.size(); ++i) {
            // Sorting has put equal names side by side, so comparing neighbours finds every
            // duplicate.
            if (entries[i].name != entries[i - 1].name) continue;
            std::fprintf(stderr, "delva bench: two operations are named %s (bench/*_bench.cpp)\n", entries[i].name.c_str());
            std::exit(2);
        }
        return true;
    }();
    (void)sorted;
    return registry();
}

const OperationEntry* find_operation(const std::string& name) {
    for (const auto& e : operations())
        if (e.name == name) return &e;
    return nullptr;
}

OperationRegistrar::OperationRegistrar(std::string name, std::string description,
                                       std::function<std::unique_ptr<Operation>()> make) {
    registry().push_back({std::move(name), std::move(description), std::move(make)});
}

}  // namespace delva::bench

#pragma once

// The generated libraries the benchmarks and the peak-memory runner work on: three sizes,
// one seed, generated on first use into the data folder (bench/data, git-ignored) by the same
// generator as delva_bench_gen, so that bench/compare, delva_bench and delva_bench_peak all
// measure the very same files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../generator/library.hpp"
#include "util/result.hpp"

namespace delva::bench {

inline constexpr std::uint64_t kSeed = kDefaultSeed;

std::optional<SizePreset> size_named(std::string_view label);

// $DELVA_BENCH_DATA when set, else the source tree's bench/data.
std::filesystem::path data_folder();

// Every favourite parameter file of a favourites folder (those in its "AddPars"), sorted.
std::vector<std::filesystem::path> favorite_files_in(const std::filesystem::path& folder);

struct Library {
    std::filesystem::path folder;
    std::string label;  // the size preset's label, or the folder name for a library given by path
    std::uint64_t seed = kSeed;
    LibrarySize size;   // what it was generated for (its manifest)

    std::filesystem::path original_xml() const;
    std::filesystem::path new_xml() const;
    std::filesystem::path properties_json() const;
    // Beside the folder, not in it (its hash names the generator's output): the properties
    // with every value that its type's class refuses retyped, written by the export's row.
    std::filesystem::path exportable_properties_json() const;
    std::filesystem::path favorites_folder() const;
    // Every favourite parameter file, sorted.
    std::vector<std::filesystem::path> favorite_files() const;
    // Beside the folder as well: the favourites rows' folder, the library's favourites scaled
    // up to 2,000 of 50 parameters each (scaled_favorites_folder_name), generated on first use.
    Result<std::filesystem::path, std::string> scaled_favorites_folder() const;
    // A folder of this process for outputs (exports, saved projects), removed at exit.
    std::filesystem::path scratch() const;
};

// The library of that size, generated first when the data folder does not hold it yet.
Result<Library, std::string> library(const SizePreset& size);
// A library generated before (by delva_bench_gen) in `folder`.
Result<Library, std::string> library_at(const std::filesystem::path& folder);

}  // namespace delva::bench

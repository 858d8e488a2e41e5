/*
 * Finds the benchmark libraries on disk and generates those that are not there yet. A library's
 * folder name comes from its seed and size, and the manifest inside is the sign that it can be
 * used. New folders are written through write_folder_whole with a partial name that belongs to
 * this process, so several benchmark processes can share one data folder. Outputs go to a separate
 * temporary folder that lasts as long as the process.
 */
#include "library_inputs.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#ifndef DELVA_BENCH_DATA_DIR
// Used when the build defines no folder; being relative, it depends on the working directory.
#define DELVA_BENCH_DATA_DIR "bench/data"
#endif

namespace delva::bench {

namespace fs = std::filesystem;

std::optional<SizePreset> size_named(std::string_view label) {
    for (const auto& s : kSizePresets)
        if (s.label == label) return s;
    return std::nullopt;
}

fs::path data_folder() {
    // A variable that is set but empty counts as not set.
    if (const char* env = std::getenv("DELVA_BENCH_DATA"); env && *env) return fs::path(env);
    return fs::path(DELVA_BENCH_DATA_DIR);
}

fs::path Library::original_xml() const { return folder / kOriginalXml; }
fs::path Library::new_xml() const { return folder / kNewXml; }
fs::path Library::properties_json() const { return folder / kPropertiesJson; }
fs::path Library::exportable_properties_json() const {
    // For a folder named "lib" this is "lib.exportable.json" in its parent.
    return folder.parent_path() / (folder.filename().string() + ".exportable.json");
}
fs::path Library::favorites_folder() const { return folder / kFavoritesFolder; }

std::vector<fs::path> favorite_files_in(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    // With the error code, a missing "AddPars" folder gives an empty list instead of an exception.
    for (const auto& entry : fs::directory_iterator(folder / "AddPars", ec))
        if (entry.is_regular_file()) out.push_back(entry.path());
    // Directory order is unspecified, so sorting gives each run the same sequence.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<fs::path> Library::favorite_files() const { return favorite_files_in(favorites_folder()); }

namespace {

// The process id keeps two processes that generate the same folder from writing into one partial
// copy.
std::string partial_name(const fs::path& folder) { return folder.string() + ".partial-" + std::to_string(::getpid()); }

// The seed and the sizes a library's manifest names.
bool read_manifest(const fs::path& folder, Library& library) {
    std::ifstream in(folder / kManifest);
    std::string key;
    std::uint64_t value = 0;
    int found = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        // A line is a name, a tab and a number, so "seed", a tab and 42 sets the seed to 42. Lines
        // of another form, or with another name, are passed over and not counted.
        if (!std::getline(fields, key, '\t') || !(fields >> value)) continue;
        if (key == "seed") library.seed = value;
        else if (key == "xml_bytes_target") library.size.xml_bytes = value;
        else if (key == "json_bytes_target") library.size.json_bytes = value;
        else continue;
        ++found;
    }
    // A missing manifest yields no lines, so found stays 0 and the folder is refused.
    return found == 3;
}

// Outputs of one process live under one temporary folder, removed when the process ends.
struct ScratchRoot {
    fs::path path = fs::temp_directory_path() / ("delva-bench-" + std::to_string(::getpid()));
    ~ScratchRoot() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

}  // namespace

fs::path Library::scratch() const {
    // Created on the first call and destroyed at normal process exit, which removes the outputs of
    // all libraries together. Libraries with the same label share a subfolder.
    static ScratchRoot root;
    const fs::path p = root.path / label;
    std::error_code ec;
    fs::create_directories(p, ec);
    return p;
}

Result<fs::path, std::string> Library::scaled_favorites_folder() const {
    const fs::path target = folder.parent_path() / scaled_favorites_folder_name(folder.filename().string());
    // An existing folder is taken as it is, without looking at its contents.
    if (fs::exists(target)) return target;
    std::string error;
    // Another process may finish the same folder meanwhile: either copy is the same.
    if (!write_folder_whole(generate_scaled_favorites(seed, size), target, partial_name(target), false, error)) {
        return fail(error);
    }
    return target;
}

Result<Library, std::string> library_at(const fs::path& folder) {
    // The seed and the empty size are placeholders that the manifest overwrites; if it cannot be
    // read in full, the half-filled library is dropped.
    Library library{folder, folder.filename().string(), kSeed, {}};
    if (!read_manifest(folder, library)) return fail("no generated library in " + folder.string());
    return library;
}

Result<Library, std::string> library(const SizePreset& size) {
    const fs::path folder = data_folder() / library_folder_name(kSeed, size.size);
    const Library library{folder, std::string(size.label), kSeed, size.size};
    // The manifest is tested rather than the folder, so a folder without one does not pass for a
    // library.
    if (fs::exists(folder / kManifest)) return library;
    std::string error;
    // Another process may finish the same library meanwhile: either copy is the same.
    if (!write_folder_whole(generate_library(kSeed, size.size).files, folder, partial_name(folder), false, error)) {
        return fail(error);
    }
    // Checked again after the write, so that success is reported only when the manifest is really
    // in place.
    if (!fs::exists(folder / kManifest)) return fail("cannot write the library into " + folder.string());
    return library;
}

}  // namespace delva::bench

#include "library_inputs.hpp"

#include <unistd.h>

#include <algorithm>
#include <system_error>


#ifndef DELVA_BENCH_DATA_DIR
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
    if (const char* env = std::getenv("DELVA_BENCH_DATA"); env && *env) return fs::path(env);
    return fs::path(DELVA_BENCH_DATA_DIR);
}

fs::path Library::original_xml() const { return folder / kOriginalXml; }
fs::path Library::new_xml() const { return folder / kNewXml; }
fs::path Library::properties_json() const { return folder / kPropertiesJson; }
fs::path Library::exportable_properties_json() const {
    return folder.parent_path() / (folder.filename().string() + ".exportable.json");
}
fs::path Library::favorites_folder() const { return folder / kFavoritesFolder; }

std::vector<fs::path> Library::favorite_files() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(favorites_folder() / "AddPars", ec))
        if (entry.is_regular_file()) out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

namespace {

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
    static ScratchRoot root;
    const fs::path p = root.path / label;
    std::error_code ec;
    fs::create_directories(p, ec);
    return p;
}

Result<Library, std::string> library_at(const fs::path& folder) {
    if (!fs::exists(folder / kManifest)) return fail("no generated library in " + folder.string());
    return Library{folder, folder.filename().string()};
}

Result<Library, std::string> library(const SizePreset& size) {
    const fs::path folder = data_folder() / library_folder_name(kSeed, size.size);
    if (fs::exists(folder / kManifest)) return Library{folder, std::string(size.label)};
    const auto generated = generate_library(kSeed, size.size);
    fs::path partial = folder;
    partial += ".partial-" + std::to_string(::getpid());
    std::error_code ec;
    fs::remove_all(partial, ec);
    std::string error;
    if (!write_library(generated, partial, error)) {
        fs::remove_all(partial, ec);
        return fail(error);
    }
    // Another process may have finished the same library meanwhile: either copy is the same.
    fs::rename(partial, folder, ec);
    if (ec) fs::remove_all(partial, ec);
    if (!fs::exists(folder / kManifest)) return fail("cannot write the library into " + folder.string());
    return Library{folder, std::string(size.label)};
}

}  // namespace delva::bench

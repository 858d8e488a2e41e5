#pragma once

// A whole synthetic library from a seed and two sizes in bytes: the original and the new
// attribute file, each with the zone-stamp parameter files its zone categories name, the
// properties document and a favourites folder. The same seed and sizes give the same bytes.
// Header-only and standard-library-only, so that the generator program, the benchmarks and
// the tests all build it without linking anything.
//
// Layout of the library folder:
//   original/attributes.xml, original/AddPars/Zone - ….xml
//   new/attributes.xml,      new/AddPars/Zone - ….xml
//   properties.json
//   favorites/Favoritos.xml, favorites/Favoritos - Biblioteca.xml, favorites/AddPars/….xml
//   manifest.txt            (written last: its presence means the folder is complete)
// and beside it the scaled favourites folder (scaled_favorites_folder_name), written on request.

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "attributes.hpp"
#include "favorites.hpp"
#include "properties.hpp"

namespace delva::bench {

inline constexpr std::string_view kOriginalXml = "original/attributes.xml";
inline constexpr std::string_view kNewXml = "new/attributes.xml";
inline constexpr std::string_view kPropertiesJson = "properties.json";
inline constexpr std::string_view kFavoritesFolder = "favorites";
inline constexpr std::string_view kManifest = "manifest.txt";

inline constexpr std::uint64_t kDefaultSeed = 26;

struct LibrarySize {
    std::uint64_t xml_bytes = 0;   // of the original attribute file; the new one is within a few percent
    std::uint64_t json_bytes = 0;  // of the properties document
};

// The sizes every harness measures, smallest first (CI's smoke run takes the first). The
// largest is the size the performance goals are stated for: 30 MB of attribute XML and about
// 500,000 properties in 100 MB of JSON.
struct SizePreset {
    std::string_view label;
    LibrarySize size;
};
inline constexpr SizePreset kSizePresets[] = {
    {"small", {300'000, 1'000'000}},
    {"medium", {3'000'000, 10'000'000}},
    {"large", {30'000'000, 100'000'000}},
};

// The folder of one library inside a data folder ("seed26-xml300000-json1000000"), shared by
// delva_bench, delva_bench_peak and bench/compare so that all of them measure the same files.
inline std::string library_folder_name(std::uint64_t seed, LibrarySize size) {
    return "seed" + std::to_string(seed) + "-xml" + std::to_string(size.xml_bytes) + "-json" +
           std::to_string(size.json_bytes);
}

struct GeneratedLibrary {
    std::vector<SideFile> files;  // paths relative to the library folder, manifest last
};

inline std::string manifest_text(std::uint64_t seed, LibrarySize size, const AttributePlan& plan,
                                 const PropertiesOutput& properties, const std::vector<SideFile>& files) {
    std::string m = "# Synthetic library of the Delva benchmarks\n";
    auto line = [&m](std::string_view key, std::string_view value) {
        m += key;
        m += '\t';
        m += value;
        m += '\n';
    };
    auto num = [](std::uint64_t v) { return number_text(static_cast<std::int64_t>(v)); };
    line("seed", num(seed));
    line("xml_bytes_target", num(size.xml_bytes));
    line("json_bytes_target", num(size.json_bytes));
    for (const auto& f : files)
        if (f.path == kOriginalXml || f.path == kNewXml || f.path == kPropertiesJson)
            line("bytes\t" + f.path, num(f.bytes.size()));
    for (int k = 0; k < kKindCount; ++k) {
        const auto kind = static_cast<Kind>(k);
        std::array<std::uint64_t, 6> fates{};
        for (const auto& a : plan.revised.of(kind)) ++fates[static_cast<int>(a.fate)];
        const std::uint64_t dropped = plan.original.of(kind).size() + fates[5] - plan.revised.of(kind).size();
        line("attributes\t" + std::string(kKinds[k].element),
             "original " + num(plan.original.of(kind).size()) + ", new " + num(plan.revised.of(kind).size()) +
                 " (kept " + num(fates[0]) + ", renamed " + num(fates[1]) + ", moved " + num(fates[2]) +
                 ", moved and renamed " + num(fates[3]) + ", dropped " + num(dropped) + ", new only " + num(fates[5]) + ")");
    }
    line("properties", num(properties.property_count));
    line("objects", num(properties.object_count));
    std::uint64_t favourites = 0, zone_files[2] = {0, 0};
    for (const auto& f : files) {
        if (f.path.rfind("favorites/AddPars/", 0) == 0) ++favourites;
        if (f.path.rfind("original/AddPars/", 0) == 0) ++zone_files[0];
        if (f.path.rfind("new/AddPars/", 0) == 0) ++zone_files[1];
    }
    line("favourites", num(favourites));
    line("zone_stamp_files", "original " + num(zone_files[0]) + ", new " + num(zone_files[1]));
    return m;
}

inline GeneratedLibrary generate_library(std::uint64_t seed, LibrarySize size) {
    GeneratedLibrary library;
    auto& files = library.files;
    const AttributePlan plan = plan_attributes(seed, size.xml_bytes);
    for (bool revised : {false, true}) {
        const std::string folder = revised ? "new/" : "original/";
        std::vector<SideFile> side_files;
        std::string xml = render_attribute_file(plan, revised, &side_files);
        files.push_back({folder + "attributes.xml", std::move(xml)});
        for (auto& f : side_files) files.push_back({folder + f.path, std::move(f.bytes)});
    }
    PropertiesOutput properties = render_properties(plan, seed, size.json_bytes);
    for (auto& f : render_favorites(plan, seed, properties.favourite_sources))
        files.push_back({std::string(kFavoritesFolder) + "/" + f.path, std::move(f.bytes)});
    files.push_back({std::string(kPropertiesJson), std::move(properties.text)});
    std::string manifest = manifest_text(seed, size, plan, properties, files);
    files.push_back({std::string(kManifest), std::move(manifest)});
    return library;
}

// The favourites rows' folder: the library's favourites scaled up to 2,000 favourites of 50
// parameters each. It lives beside the library folder, not in it, so that the library's own
// bytes stay what they are: "seed26-xml…-json….favorites-2000x50".
inline constexpr std::size_t kScaledFavourites = 2000;
inline constexpr std::size_t kScaledFavouriteParameters = 50;

inline std::string scaled_favorites_folder_name(std::string_view library_folder) {
    return std::string(library_folder) + ".favorites-" + std::to_string(kScaledFavourites) + "x" +
           std::to_string(kScaledFavouriteParameters);
}

// Files relative to the scaled favourites folder. The library's plan and properties are
// worked out again for it (their bytes are not kept), which takes about as long as the library.
inline std::vector<SideFile> generate_scaled_favorites(std::uint64_t seed, LibrarySize size,
                                                       std::size_t count = kScaledFavourites,
                                                       std::size_t parameters = kScaledFavouriteParameters) {
    const AttributePlan plan = plan_attributes(seed, size.xml_bytes);
    std::vector<ObjectRecord> objects;
    render_properties(plan, seed, size.json_bytes, 0, &objects);
    return render_scaled_favorites(plan, seed, objects, count, parameters);
}

// Writes the files under `folder` (created when missing), in order.
inline bool write_files(const std::vector<SideFile>& files, const std::filesystem::path& folder, std::string& error) {
    std::error_code ec;
    for (const auto& f : files) {
        const std::filesystem::path path = folder / std::filesystem::path(f.path);
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) {
            error = "cannot create " + path.parent_path().string() + ": " + ec.message();
            return false;
        }
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(f.bytes.data(), static_cast<std::streamsize>(f.bytes.size()));
        out.close();
        if (!out) {
            error = "cannot write " + path.string();
            return false;
        }
    }
    return true;
}

// Writes the files under `folder` (created when missing). The manifest goes last.
inline bool write_library(const GeneratedLibrary& library, const std::filesystem::path& folder, std::string& error) {
    return write_files(library.files, folder, error);
}

// Writes the files into `partial` and renames it to `folder`, so that an interrupted run never
// leaves a folder that looks complete. An existing `folder` is replaced when `replace`; else
// it stays (another process wrote the same files meanwhile) and `partial` goes.
inline bool write_folder_whole(const std::vector<SideFile>& files, const std::filesystem::path& folder,
                               const std::filesystem::path& partial, bool replace, std::string& error) {
    std::error_code ec;
    std::filesystem::remove_all(partial, ec);
    if (!write_files(files, partial, error)) {
        std::filesystem::remove_all(partial, ec);
        return false;
    }
    if (replace) std::filesystem::remove_all(folder, ec);
    std::filesystem::rename(partial, folder, ec);
    if (!ec) return true;
    const std::string why = ec.message();
    std::filesystem::remove_all(partial, ec);
    if (!replace && std::filesystem::exists(folder)) return true;
    error = "cannot rename " + partial.string() + " to " + folder.string() + ": " + why;
    return false;
}

}  // namespace delva::bench

// delva_bench_gen: writes one synthetic library into a folder. See bench/README.md.

#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include "library.hpp"

namespace {

// Turns command-line arguments into a target folder, a seed and two byte sizes, then writes the
// generated library there. Arguments are parsed and checked in full before the disk is touched,
// and the resolved folder names are printed first. The scaled favourites folder, when asked for,
// is handled before the library and has its own test for being present already. A library whose
// manifest matches the seed and sizes is left alone unless forced, and its manifest is printed
// instead. Exit codes are 0 for success, 1 for a failed write and 2 for bad usage.
constexpr std::string_view kUsage =
    "usage: delva_bench_gen (--out=DIR | --data=DIR) [--seed=N] (--size=NAME | --bytes=N | --xml-bytes=N --json-bytes=N)\n"
    "                       [--scaled-favorites] [--force]\n"
    "       delva_bench_gen --list-sizes\n"
    "  --out=DIR       the library folder\n"
    "  --data=DIR      the library goes to DIR/seedS-xmlX-jsonJ, the folder the benchmarks use\n"
    "  --size=NAME     one of the sizes the benchmarks measure (--list-sizes)\n"
    "  --bytes=N       original attribute XML of about N bytes and a properties document of\n"
    "                  about N*10/3 bytes (30M gives 30 MB of XML and 100 MB of JSON)\n"
    "  --xml-bytes=N   size of the original attribute XML\n"
    "  --json-bytes=N  size of the properties document\n"
    "  sizes in bytes, with an optional decimal suffix k or M (300k = 300000)\n"
    "  --seed=N        default 26; the same seed and sizes give the same bytes\n"
    "  --scaled-favorites  also write the favourites rows' folder beside the library folder,\n"
    "                  DIR.favorites-2000x50 (2,000 favourites of 50 parameters each)\n"
    "  --force         write even when DIR already holds this library (and that folder)\n";

// Strips at most one suffix letter, then requires the rest to be plain decimal digits: "300k"
// becomes 300 times 1000, or 300000. A lower-case "m", a sign, a space or a lone "k" yields
// nullopt.
std::optional<std::uint64_t> parse_size(std::string_view text) {
    std::uint64_t multiplier = 1;
    if (!text.empty() && (text.back() == 'k' || text.back() == 'K')) {
        multiplier = 1000;
        text.remove_suffix(1);
    } else if (!text.empty() && text.back() == 'M') {
        multiplier = 1000000;
        text.remove_suffix(1);
    }
    std::uint64_t v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at the first character it cannot use and still reports success, so the end
    // pointer must be checked as well: "300kB" parses 300 and stops at the "k".
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return v * multiplier;
}

// A file that cannot be opened yields an empty string, which holds_library then treats as no
// match.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The manifest's first lines name the seed and the sizes the folder was made for.
bool holds_library(const std::filesystem::path& dir, std::uint64_t seed, delva::bench::LibrarySize size) {
    const std::string manifest = read_file(dir / delva::bench::kManifest);
    // Must stay in step with the first three lines manifest_text writes, in order and spelling, or
    // each run regenerates the library. The closing newline keeps a size of 300000 from matching
    // 3000000.
    const std::string expected = "seed\t" + std::to_string(seed) + "\nxml_bytes_target\t" + std::to_string(size.xml_bytes) +
                                 "\njson_bytes_target\t" + std::to_string(size.json_bytes) + "\n";
    return manifest.find(expected) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::filesystem::path> out, data;
    std::uint64_t seed = 26;
    std::optional<std::uint64_t> bytes, xml_bytes, json_bytes;
    bool force = false, scaled_favorites = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Matches only "name=value"; a bare "--out" gives nullopt and ends as a bad argument. The
        // returned view points into argv, so it stays valid throughout main.
        auto value_of = [&](std::string_view name) -> std::optional<std::string_view> {
            if (arg.substr(0, name.size()) == name && arg.size() > name.size() && arg[name.size()] == '=')
                return arg.substr(name.size() + 1);
            return std::nullopt;
        };
        std::optional<std::string_view> v;
        bool ok = true;
        if ((v = value_of("--out"))) {
            out = std::filesystem::path(std::string(*v));
        } else if ((v = value_of("--data"))) {
            data = std::filesystem::path(std::string(*v));
        } else if ((v = value_of("--size"))) {
            // Stays false unless a preset label matches, so an unknown size name is rejected
            // below.
            ok = false;
            for (const auto& preset : delva::bench::kSizePresets) {
                if (preset.label != *v) continue;
                xml_bytes = preset.size.xml_bytes;
                json_bytes = preset.size.json_bytes;
                ok = true;
            }
        } else if (arg == "--list-sizes") {
            for (const auto& preset : delva::bench::kSizePresets)
                std::cout << preset.label << '\t' << preset.size.xml_bytes << '\t' << preset.size.json_bytes << '\n';
            return 0;
        } else if ((v = value_of("--seed"))) {
            // Seeds go through the size parser too, so "1k" means seed 1000.
            auto n = parse_size(*v);
            ok = n.has_value();
            if (n) seed = *n;
        } else if ((v = value_of("--bytes"))) {
            ok = (bytes = parse_size(*v)).has_value();
        } else if ((v = value_of("--xml-bytes"))) {
            ok = (xml_bytes = parse_size(*v)).has_value();
        } else if ((v = value_of("--json-bytes"))) {
            ok = (json_bytes = parse_size(*v)).has_value();
        } else if (arg == "--scaled-favorites") {
            scaled_favorites = true;
        } else if (arg == "--force") {
            force = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else {
            ok = false;
        }
        if (!ok) {
            std::cerr << "delva_bench_gen: bad argument " << arg << "\n" << kUsage;
            return 2;
        }
    }
    // Equal has_value results mean both or neither of --out and --data were given. Sizes need
    // either --bytes or both explicit values.
    if (out.has_value() == data.has_value() || (!bytes && !(xml_bytes && json_bytes))) {
        std::cerr << kUsage;
        return 2;
    }
    delva::bench::LibrarySize size;
    // An explicit size wins over the one derived from --bytes.
    size.xml_bytes = xml_bytes.value_or(bytes.value_or(0));
    // Divides before multiplying, so 300000 gives 1000000 and 1000 gives 3330.
    size.json_bytes = json_bytes.value_or(bytes.value_or(0) / 3 * 10);
    if (data) out = *data / delva::bench::library_folder_name(seed, size);
    // The folders first, so that scripts can find what they asked for.
    std::cout << "folder\t" << out->string() << '\n';
    // A path ending in a slash has an empty filename; its parent path is the same folder without
    // the slash, which gives the sibling folder a name to build on.
    const std::filesystem::path folder = out->has_filename() ? *out : out->parent_path();
    const std::filesystem::path favourites =
        folder.parent_path() / delva::bench::scaled_favorites_folder_name(folder.filename().string());
    if (scaled_favorites) std::cout << "scaled_favorites\t" << favourites.string() << '\n';
    // Written beside the target and renamed over it, so that an interrupted run never leaves
    // a folder that looks complete.
    const std::string partial = ".partial-" + std::to_string(::getpid());
    std::string error;
    // The scaled folder carries no manifest, so its existence alone counts as complete. This comes
    // before the library check, whose early return would otherwise skip it.
    if (scaled_favorites && (force || !std::filesystem::exists(favourites))) {
        if (!delva::bench::write_folder_whole(delva::bench::generate_scaled_favorites(seed, size), favourites,
                                              favourites.string() + partial, true, error)) {
            std::cerr << "delva_bench_gen: " << error << "\n";
            return 1;
        }
    }
    if (!force && holds_library(*out, seed, size)) {
        std::cout << read_file(*out / delva::bench::kManifest);
        return 0;
    }
    const auto library = delva::bench::generate_library(seed, size);
    if (!delva::bench::write_folder_whole(library.files, *out, out->string() + partial, true, error)) {
        std::cerr << "delva_bench_gen: " << error << "\n";
        return 1;
    }
    // generate_library puts the manifest last, so this prints the same text a later run reads back
    // from disk.
    std::cout << library.files.back().bytes;
    return 0;
}

#pragma once

// Window placement (size, position, maximized) of the desktop windows, kept across runs in
// "$HOME/.delva/.window-state.json":
//
//   {"main": {"width": 1200, "height": 800, "x": 40, "y": 30, "maximized": false}}
//
// The shell's own windows ("settings", "about", "notices") are never kept. The size and
// position are those of the window when it was last not maximized, so that a maximized
// window comes back maximized and un-maximizes to where it was. Free of GTK so that the
// tests can check it without a display.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "models/json.hpp"
#include "util/files.hpp"
#include "util/result.hpp"

namespace delva::host::gtk {

struct Placement {
    int width = 0;
    int height = 0;
    std::optional<int> x;  // no position: the window manager places it
    std::optional<int> y;
    bool maximized = false;
    bool operator==(const Placement&) const = default;
};

using Placements = std::map<std::string, Placement, std::less<>>;

inline bool keeps_placement(std::string_view label) {
    return label != "settings" && label != "about" && label != "notices";
}

namespace detail {

inline std::optional<int> int_member(const json::Value& object, std::string_view key, int min, int max) {
    const json::Value* v = object.find(key);
    if (v == nullptr || v->type() != json::Value::Type::Int) return std::nullopt;
    std::int64_t i = v->as_int();
    if (i < min || i > max) return std::nullopt;
    return static_cast<int>(i);
}

}  // namespace detail

// Whatever part of the file makes sense: an entry without a usable size is dropped, a broken
// file gives nothing (and is replaced at the next save).
inline Placements parse_placements(std::string_view text) {
    Placements out;
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return out;
    constexpr int kMaxExtent = 100000;
    for (const auto& member : parsed->as_object()) {
        if (!member.value.is_object() || !keeps_placement(member.key)) continue;
        const json::Value& entry = member.value;
        auto width = detail::int_member(entry, "width", 1, kMaxExtent);
        auto height = detail::int_member(entry, "height", 1, kMaxExtent);
        if (!width || !height) continue;
        Placement p;
        p.width = *width;
        p.height = *height;
        p.x = detail::int_member(entry, "x", -kMaxExtent, kMaxExtent);
        p.y = detail::int_member(entry, "y", -kMaxExtent, kMaxExtent);
        if (!p.x || !p.y) p.x = p.y = std::nullopt;
        const json::Value* maximized = entry.find("maximized");
        p.maximized = maximized != nullptr && maximized->is_bool() && maximized->as_bool();
        out.insert_or_assign(member.key, p);
    }
    return out;
}

inline std::string write_placements(const Placements& placements) {
    json::Value::ObjectStorage windows;
    for (const auto& [label, p] : placements) {
        if (!keeps_placement(label)) continue;
        json::Value::ObjectStorage entry;
        entry.push_back({"width", json::Value::integer(p.width)});
        entry.push_back({"height", json::Value::integer(p.height)});
        if (p.x && p.y) {
            entry.push_back({"x", json::Value::integer(*p.x)});
            entry.push_back({"y", json::Value::integer(*p.y)});
        }
        entry.push_back({"maximized", json::Value::boolean(p.maximized)});
        windows.push_back({label, json::Value::object(std::move(entry))});
    }
    return json::write_pretty(json::Value::object(std::move(windows)));
}

// Empty when HOME is not set: placement is then neither read nor written.
inline std::filesystem::path placement_file() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return {};
    return std::filesystem::path(home) / ".delva" / ".window-state.json";
}

inline Placements load_placements(const std::filesystem::path& file) {
    if (file.empty()) return {};
    // Placements of a few windows; a larger file, a pipe or a device is read as no placement.
    auto text = files::read_regular_file(file, std::uint64_t{1} << 20);
    if (!text) return {};
    return parse_placements(*text);
}

inline Status save_placements(const std::filesystem::path& file, const Placements& placements) {
    if (file.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return fail(file.parent_path().string() + ": " + ec.message());
    auto written = files::write_file_atomic(file, write_placements(placements));
    if (!written) return fail(file.string() + ": " + written.error().message);
    return {};
}

}  // namespace delva::host::gtk

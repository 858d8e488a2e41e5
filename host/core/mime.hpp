/*
 * Looks up the text after the last dot of a file name in a constant table, ignoring ASCII case. A
 * name with no dot or an unlisted extension gets application/octet-stream. The returned views
 * refer to string literals, so they stay valid for the whole run.
 */
#pragma once

// MIME types of the front end's files by extension. Header-only so that the asset generator
// of the build (cmake/embed_assets.cpp) and the tests share the one table.

#include <string_view>

namespace delva::host {

// Expects a plain path: "app.min.JS" gives "JS" and matches "js", but in "app.js?v=1" the
// extension would be "js?v=1" and match nothing.
inline std::string_view mime_for_path(std::string_view path) {
    auto slash = path.rfind('/');
    // Directories are cut off first so that their dots don't count: "v1.2/LICENSE" has no
    // extension.
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string_view ext = name.substr(dot + 1);
    struct Entry {
        std::string_view ext;
        std::string_view mime;
    };
    // Extensions here must be lower case, since only the path's side is folded.
    static constexpr Entry table[] = {
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json"},
        {"map", "application/json"},
        {"webmanifest", "application/manifest+json"},
        {"txt", "text/plain; charset=utf-8"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"ico", "image/x-icon"},
        {"icns", "image/icns"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"wasm", "application/wasm"},
    };
    for (const auto& e : table) {
        // Equal lengths keep e.ext[i] in range and stop "htm" from matching "html".
        if (e.ext.size() != ext.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < ext.size(); ++i) {
            char c = ext[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != e.ext[i]) {
                same = false;
                break;
            }
        }
        if (same) return e.mime;
    }
    return "application/octet-stream";
}

}  // namespace delva::host

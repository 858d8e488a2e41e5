#pragma once

// The front end's built files, embedded in the executable by the build (see cmake/Assets.cmake)
// and served by every backend under their paths.

#include <span>
#include <string_view>

namespace delva::host {

struct Asset {
    std::string_view path;  // "/index.html", "/_app/immutable/entry/start.abc.js", "/config.json"
    std::string_view mime;  // "text/html; charset=utf-8", "text/javascript", …
    std::string_view data;
};

// Defined by the generated assets library (delva_assets).
std::span<const Asset> embedded_assets();

// The asset stored under exactly this path, or null.
const Asset* find_asset(std::string_view path);
// The asset for a request path: its own, else "/index.html" (whose router shows the page for
// the path); "/" is "/index.html". The query and fragment are ignored.
const Asset* resolve_asset(std::string_view request_path);

}  // namespace delva::host

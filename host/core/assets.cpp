/*
 * Finds embedded files by exact path with a linear scan; a request path that matches none gets the
 * index page, or null if that is not embedded either.
 */
#include "host/core/assets.hpp"

#include <algorithm>

namespace delva::host {

const Asset* find_asset(std::string_view path) {
    for (const Asset& a : embedded_assets()) {
        if (a.path == path) return &a;
    }
    return nullptr;
}

const Asset* resolve_asset(std::string_view request_path) {
    std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
    if (path.empty() || path == "/") return find_asset("/index.html");
    if (const Asset* a = find_asset(path)) return a;
    return find_asset("/index.html");
}

}  // namespace delva::host

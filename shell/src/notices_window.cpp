/*
 * Describes the third-party notices window and opens it, or brings back the one that exists.
 */
#include "lib.hpp"
#include "windows.hpp"

namespace delva::shell {

host::WindowSpec notices_window_spec(host::Host& host) {
    std::string route = "/" + std::string(kNoticesAsset);
    // The language is fixed in the route at creation; a window brought back later keeps the one it
    // was opened with.
    if (read_shell_language(host) == "en") route += "?lang=en";
    host::WindowSpec spec = shell_window_spec(host, "notices", std::move(route), "help.thirdPartyTitle", 640, 560);
    spec.min_width = 420;
    spec.min_height = 320;
    return spec;
}

Status open_notices_window(host::Host& host) {
    if (host.has_window("notices")) {
        DELVA_TRY_VOID(host.unminimize_window("notices"));
        DELVA_TRY_VOID(host.show_window("notices"));
        return host.focus_window("notices");
    }
    return host.open_window(notices_window_spec(host));
}

}  // namespace delva::shell

/*
 * Opens the about window, or brings back the one that exists: it is shown before it is focused,
 * since it may still be hidden, and no second one is created.
 */
#include "lib.hpp"
#include "windows.hpp"

namespace delva::shell {

host::WindowSpec about_window_spec(host::Host& host) {
    host::WindowSpec spec = shell_window_spec(host, "about", "/about", "app.about", 340, 350);
    spec.resizable = false;
    spec.maximizable = false;
    spec.visible = false;  // its page shows it once drawn
    return spec;
}

Status open_about_window(host::Host& host) {
    if (host.has_window("about")) {
        DELVA_TRY_VOID(host.show_window("about"));
        return host.focus_window("about");
    }
    return host.open_window(about_window_spec(host));
}

}  // namespace delva::shell

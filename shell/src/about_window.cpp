#include "lib.hpp"
#include "windows.hpp"

namespace delva::shell {

host::WindowSpec about_window_spec(host::Host& host) {
    ShellConfig config = read_shell_config(host);
    host::WindowSpec spec;
    spec.label = "about";
    spec.route = "/about";
    spec.title = translate(read_shell_language(host), "app.about", config.app_name);
    spec.width = 340;
    spec.height = 350;
    spec.resizable = false;
    spec.minimizable = false;
    spec.maximizable = false;
    spec.visible = false;  // its page shows it once drawn
    spec.centered = true;
    spec.menu_bar = false;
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

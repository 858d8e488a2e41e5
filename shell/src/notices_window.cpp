#include "lib.hpp"
#include "windows.hpp"

namespace delva::shell {

host::WindowSpec notices_window_spec(host::Host& host) {
    ShellConfig config = read_shell_config(host);
    std::string language = read_shell_language(host);
    host::WindowSpec spec;
    spec.label = "notices";
    spec.route = "/" + std::string(kNoticesAsset);
    if (language == "en") spec.route += "?lang=en";
    spec.title = translate(language, "help.thirdPartyTitle", config.app_name);
    spec.width = 640;
    spec.height = 560;
    spec.min_width = 420;
    spec.min_height = 320;
    spec.resizable = true;
    spec.minimizable = false;
    spec.maximizable = true;
    spec.visible = true;
    spec.centered = true;
    spec.menu_bar = false;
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

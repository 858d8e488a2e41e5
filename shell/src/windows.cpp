/*
 * Builds the window description that the shell's windows start from; callers then adjust the
 * result, as Settings does with its size rules.
 */
#include "lib.hpp"
#include "windows.hpp"

namespace delva::shell {

host::WindowSpec shell_window_spec(host::Host& host, std::string label, std::string route, std::string_view title_key,
                                   int width, int height) {
    ShellConfig config = read_shell_config(host);
    std::string language = read_shell_language(host);
    host::WindowSpec spec;
    spec.label = std::move(label);
    spec.route = std::move(route);
    // Translated once here, so a later language change does not reach this title.
    spec.title = translate(language, title_key, config.app_name);
    spec.width = width;
    spec.height = height;
    spec.minimizable = false;
    spec.centered = true;
    // The application's menu belongs to its own windows.
    spec.menu_bar = false;
    return spec;
}

}  // namespace delva::shell

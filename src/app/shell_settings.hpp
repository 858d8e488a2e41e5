#pragma once

// The window shell's configuration as start-up sets it: the values the shell's
// new_shell_config takes, and the members start-up changes from the shell's defaults.

#include <string>

#include "shell/src/lib.hpp"

namespace delva::app {

struct ShellSettings {
    std::string product_title = "Kavon Delva";
    std::string version = DELVA_VERSION;
    std::string description_pt = "Editor de predefinições de bibliotecas do Archicad";
    std::string description_en = "Archicad library defaults editor";
    std::string app_slug = "delva";
    int settings_width = 640;  // the shell's own default is 580
    bool show_third_party = true;
    bool show_update_items = true;
};

inline ShellSettings shell_settings() { return ShellSettings{}; }

// The shell's configuration made from the settings: new_shell_config with the four texts,
// then the members this product changes.
inline shell::ShellConfig shell_config(const ShellSettings& s) {
    shell::ShellConfig config = shell::new_shell_config(s.product_title, s.version, s.description_pt, s.description_en);
    config.app_slug = s.app_slug;
    config.settings_width = s.settings_width;
    config.show_third_party = s.show_third_party;
    config.show_update_items = s.show_update_items;
    return config;
}

}  // namespace delva::app

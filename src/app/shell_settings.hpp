#pragma once

// The window shell's configuration as start-up sets it: the values the shell's
// new_shell_config takes, and the members start-up changes from the shell's defaults.

#include <string>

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

}  // namespace delva::app

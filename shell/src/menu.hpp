#pragma once

// The standard menu bar: the shell's File, Edit, View and Help with their standard items, and
// the places where the application puts its own entries and submenus.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/host.hpp"
#include "lib.hpp"

namespace delva::shell {

struct StandardMenuExtras {
    std::vector<host::MenuItem> file_top;               // top of File, then a separator
    std::vector<host::MenuItem> file_after_close;       // right after Close
    std::vector<host::MenuItem> edit_undo_redo;         // in place of the system Undo and Redo
    std::vector<host::MenuItem> edit_after_select_all;  // after a separator below Select All
    std::vector<host::MenuItem> view;                   // top of View, then a separator
    std::vector<host::MenuItem> submenus;               // between View and Help
    std::vector<host::MenuItem> help;                   // top of Help
};

// Writes the locale to ShellLanguage, builds the bar and registers the shell's own shortcuts
// for web views ("settings" Ctrl+,; "close_window" Ctrl+W; "fullscreen" F11; none for "quit",
// which Alt+F4 reaches through the window's close request).
host::MenuModel build_standard_menu(host::Host& host, const ShellPrefs& prefs, StandardMenuExtras extras);

// A plain item whose shortcut also works while a web view has the focus. Warns when the
// shortcut holds Ctrl and Alt together, which Windows keyboards type as AltGr.
host::MenuItem menu_item(host::Host& host, std::string id, std::string title, bool enabled,
                         std::optional<std::string> accelerator);

// The optional Help items: "check_updates" when the flag is set.
std::vector<host::MenuItem> help_extra_items(host::Host& host, bool flag, const ShellPrefs& prefs,
                                             const ShellConfig& config);

host::MenuItem menu_separator();
host::MenuItem submenu(std::string id, std::string title, std::vector<host::MenuItem> children, bool enabled = true);

}  // namespace delva::shell

#pragma once

// The application menu: the workflow steps (Flow), the project items of File with Open
// Recent, Undo and Redo, Find and Replace, the View toggles and the Help items, placed in the
// window shell's standard bar; kept in step with what the front end reports (language,
// captions, sidebar and help visibility). A chosen item the shell does not handle reaches
// the main window's page as "menu-action".
//
// Every change of the menu (a rebuild, the Edit and View updates) is a read-modify-write of
// the host's one model: one mutex serialises them, so that two of them never lose each
// other's change. The event loop never takes it.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/host.hpp"
#include "util/result.hpp"

namespace delva::menu {

inline constexpr std::string_view kLog = "delva_lib::menu";

// The labels of the locale: English for exactly "en", Portuguese for anything else.
std::map<std::string, std::string, std::less<>> menu_labels(std::string_view locale);

// The text of a recent project's item: what follows the last "/" or "\" of the path.
std::string recent_item_text(std::string_view path);

host::MenuModel build_app_menu_items(host::Host& host, std::string_view locale, const std::vector<std::string>& recent,
                                     bool sidebar_visible, bool help_visible);

// Builds the menu from the stored preferences (a given locale replaces the stored one) and
// the recent-projects list, and sets it whole.
Status install_menu(host::Host& host, std::optional<std::string> locale);

// Stores the captions and shows them on Undo and Redo, each enabled exactly when it has one.
Status update_undo_redo_items(host::Host& host, std::optional<std::string> undo, std::optional<std::string> redo);

// Store the flag and relabel "toggle_help" / "toggle_sidebar" when a menu exists.
Status set_help_visible(host::Host& host, bool visible);
Status set_sidebar_visible(host::Host& host, bool visible);

// The menu handler: the shell's ids first, then "menu-action" with the id to the window
// "main" (nothing when there is none).
void on_menu_event(host::Host& host, const std::string& id);

}  // namespace delva::menu

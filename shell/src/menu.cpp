/*
 * Assembles the standard menu bar as plain data and keeps the accelerator registry in step with
 * it. build_standard_menu stores the language, fills one item list per menu from the shell's items
 * and the application's extras, wraps each list as a submenu and finally registers the shell's own
 * shortcuts. An accelerator text on an item and an entry in the registry are separate things: the
 * item constructors for the shell's entries set only the text, while menu_item, meant for
 * application entries, sets both.
 */
#include "menu.hpp"

#include "accel.hpp"
#include "host/core/log.hpp"

namespace delva::shell {
namespace {

// Leaves the registry alone: a shortcut given here is only the item's text until
// build_standard_menu registers the id.
host::MenuItem standard_item(std::string id, std::string text, std::string accelerator) {
    host::MenuItem item;
    item.id = std::move(id);
    item.text = std::move(text);
    item.accelerator = std::move(accelerator);
    return item;
}

// Carries a role in place of an id, so menu_item_enabled never finds it and no menu action of the
// shell is tied to it.
host::MenuItem system_item(host::MenuRole role, std::string text, std::string accelerator) {
    host::MenuItem item;
    item.kind = host::MenuItemKind::Predefined;
    item.role = role;
    item.text = std::move(text);
    item.accelerator = std::move(accelerator);
    return item;
}

// Moves the items out one by one. The source keeps its size but its elements are spent, so a list
// can be appended only once.
void append(std::vector<host::MenuItem>& to, std::vector<host::MenuItem>& items) {
    for (auto& item : items) to.push_back(std::move(item));
}

}  // namespace

host::MenuItem menu_separator() {
    host::MenuItem item;
    item.kind = host::MenuItemKind::Separator;
    return item;
}

host::MenuItem submenu(std::string id, std::string title, std::vector<host::MenuItem> children, bool enabled) {
    host::MenuItem item;
    item.id = std::move(id);
    item.text = std::move(title);
    item.kind = host::MenuItemKind::Submenu;
    item.enabled = enabled;
    item.children = std::move(children);
    return item;
}

host::MenuItem menu_item(host::Host& host, std::string id, std::string title, bool enabled,
                         std::optional<std::string> accelerator) {
    if (accelerator && holds_ctrl_and_alt(*accelerator)) {
        log::warn(kMenuLog, "Atalho {} de «{}» usa Ctrl+Alt, que no Windows é o AltGr", *accelerator, id);
    }
    // Has to run before id is moved into the item below. Passing no accelerator is deliberate too:
    // it removes a shortcut that an earlier build of the menu left under the same id.
    register_accelerator(host, id, accelerator ? std::optional<std::string_view>(*accelerator) : std::nullopt);
    host::MenuItem item;
    item.id = std::move(id);
    item.text = std::move(title);
    item.enabled = enabled;
    item.accelerator = accelerator.value_or("");
    return item;
}

std::vector<host::MenuItem> help_extra_items(host::Host& host, bool flag, const ShellPrefs& prefs,
                                             const ShellConfig& config) {
    if (!flag) return {};
    return {standard_item("check_updates", translate(prefs.locale, "app.updates", config.app_name), "")};
}

// The extras come by value because their items are moved into the bar.
host::MenuModel build_standard_menu(host::Host& host, const ShellPrefs& prefs, StandardMenuExtras extras) {
    // Stored first so that shell windows opened later speak the language of the menu. The texts
    // below use prefs.locale directly, so the bar comes out right even when no ShellLanguage is
    // managed.
    if (auto language = host.state<ShellLanguage>()) language->set(prefs.locale);
    ShellConfig config = read_shell_config(host);
    auto text = [&](std::string_view key) { return translate(prefs.locale, key, config.app_name); };

    std::vector<host::MenuItem> file;
    // The separator goes in only together with the items above it; otherwise File would open with
    // a bare line.
    if (!extras.file_top.empty()) {
        append(file, extras.file_top);
        file.push_back(menu_separator());
    }
    file.push_back(standard_item("close_window", text("file.close"), "CmdOrCtrl+W"));
    append(file, extras.file_after_close);
    file.push_back(menu_separator());
    file.push_back(standard_item("settings", text("file.options"), "Ctrl+,"));
    file.push_back(menu_separator());
    file.push_back(standard_item("quit", text("file.exit"), "Alt+F4"));

    std::vector<host::MenuItem> edit;
    // A single item in edit_undo_redo replaces both system entries, so an application that handles
    // undo itself has to bring its own Redo as well.
    if (extras.edit_undo_redo.empty()) {
        edit.push_back(system_item(host::MenuRole::Undo, text("edit.undo"), "Ctrl+Z"));
        edit.push_back(system_item(host::MenuRole::Redo, text("edit.redo"), "Ctrl+Shift+Z"));
    } else {
        append(edit, extras.edit_undo_redo);
    }
    edit.push_back(menu_separator());
    edit.push_back(system_item(host::MenuRole::Cut, text("edit.cut"), "Ctrl+X"));
    edit.push_back(system_item(host::MenuRole::Copy, text("edit.copy"), "Ctrl+C"));
    edit.push_back(system_item(host::MenuRole::Paste, text("edit.paste"), "Ctrl+V"));
    edit.push_back(system_item(host::MenuRole::SelectAll, text("edit.selectAll"), "Ctrl+A"));
    if (!extras.edit_after_select_all.empty()) {
        edit.push_back(menu_separator());
        append(edit, extras.edit_after_select_all);
    }

    std::vector<host::MenuItem> view;
    if (!extras.view.empty()) {
        append(view, extras.view);
        view.push_back(menu_separator());
    }
    view.push_back(standard_item("fullscreen", text("view.fullscreenWindows"), "F11"));

    std::vector<host::MenuItem> help;
    bool had_help = !extras.help.empty();
    append(help, extras.help);
    if (had_help && config.show_third_party) help.push_back(menu_separator());
    if (config.show_third_party) help.push_back(standard_item("third_party", text("help.thirdParty"), ""));
    // Each group brings the separator below it, and "about" closes the menu. With extras,
    // third-party notices and updates all present the order is extras, separator, "third_party",
    // separator, "check_updates", separator, "about"; with none of them "about" stands alone.
    if (had_help || config.show_third_party) help.push_back(menu_separator());
    auto extra = help_extra_items(host, config.show_update_items, prefs, config);
    if (!extra.empty()) {
        append(help, extra);
        help.push_back(menu_separator());
    }
    help.push_back(standard_item("about", text("help.aboutWindows"), ""));

    host::MenuModel bar;
    bar.menus.push_back(submenu("", text("file"), std::move(file)));
    bar.menus.push_back(submenu("", text("edit"), std::move(edit)));
    bar.menus.push_back(submenu("", text("view"), std::move(view)));
    append(bar.menus, extras.submenus);
    bar.menus.push_back(submenu("", text("help"), std::move(help)));

    // The application built its extras before this call, so these entries win over any it
    // registered under the same ids. "quit" is cleared for the same reason.
    register_accelerator(host, "settings", "Ctrl+,");
    register_accelerator(host, "close_window", "Ctrl+W");
    register_accelerator(host, "quit", std::nullopt);
    register_accelerator(host, "fullscreen", "F11");
    return bar;
}

}  // namespace delva::shell

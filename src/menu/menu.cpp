/*
 * Builds the application's menu bar from constant tables and keeps it in step with the language,
 * the recent projects, the visible panels and the undo history. A full install builds a new model
 * from the stored preferences; the smaller updates store the preference, copy the host's current
 * model, change single items and set it back. One mutex covers each of these read, change and set
 * sequences, so that none overwrites another's result. Clicks come back as item ids, which go to
 * the shell first and, if it does not take them, to the page in the main window.
 */
#include "menu/menu.hpp"

#include <mutex>

#include "menu/menu_prefs_state.hpp"
#include "host/core/log.hpp"
#include "shell/src/lib.hpp"
#include "shell/src/menu.hpp"
#include "shell/src/menu_events.hpp"
#include "state/recent_projects.hpp"

namespace delva::menu {
namespace {

// The views point at string literals, which last as long as the process.
struct Label {
    std::string_view key;
    std::string_view pt;
    std::string_view en;
};

// Keys tie this table to the item rows by text alone, so a key renamed here must be renamed there
// too. The Show and Hide pairs name the action of a click, not the present state.
constexpr Label kLabels[] = {
    {"file.new", "Novo projecto", "New Project"},
    {"file.open", "Abrir…", "Open…"},
    {"file.openRecent", "Abrir recente", "Open Recent"},
    {"file.clearRecent", "Limpar menu", "Clear Menu"},
    {"file.save", "Guardar", "Save"},
    {"file.saveAs", "Guardar como…", "Save As…"},
    {"file.exportJson", "Exportar JSON…", "Export JSON…"},
    {"file.exportXml", "Exportar XML de atributos…", "Export Attributes XML…"},
    {"edit.undo", "Desfazer", "Undo"},
    {"edit.redo", "Refazer", "Redo"},
    {"edit.find", "Procurar…", "Find…"},
    {"edit.replace", "Substituir…", "Replace…"},
    {"view.sidebarShow", "Mostrar barra lateral", "Show Sidebar"},
    {"view.sidebarHide", "Ocultar barra lateral", "Hide Sidebar"},
    {"view.helpShow", "Mostrar ajuda", "Show Help"},
    {"view.helpHide", "Ocultar ajuda", "Hide Help"},
    {"flow", "Fluxo", "Workflow"},
    {"flow.welcome", "Início", "Start"},
    {"flow.load", "Carregar ficheiros", "Load Files"},
    {"flow.review", "Rever atributos", "Review Attributes"},
    {"flow.mapping", "Mapear valores", "Map Values"},
    {"flow.favorites", "Importar favoritos", "Import Favorites"},
    {"flow.search", "Procurar e substituir", "Find and Replace"},
    {"flow.export", "Exportar", "Export"},
    {"flow.process", "Processar mapeamentos", "Process Mappings"},
    {"flow.regenerate", "Regerar mapeamentos…", "Regenerate Mappings…"},
    {"help.manual", "Manual do Kavon Delva", "Kavon Delva Manual"},
    {"help.notes", "Notas da versão", "Release Notes"},
    {"help.feedback", "Enviar comentário…", "Send Feedback…"},
    {"help.website", "Site do Kavon Delva", "Kavon Delva Website"},
};

// An item of the application with its label key and shortcut; the separators have no id.
struct ItemRow {
    // The id comes back in the menu event, and later updates find their item by it, so it must
    // stay the same across languages and rebuilds.
    std::string_view id;
    std::string_view key;
    std::string_view accelerator;
};
constexpr ItemRow kSeparator{};

// Array order is menu order.
constexpr ItemRow kFlowItems[] = {
    {"go_welcome", "flow.welcome", "CmdOrCtrl+0"},
    kSeparator,
    {"go_load", "flow.load", "CmdOrCtrl+1"},
    {"go_review", "flow.review", "CmdOrCtrl+2"},
    {"go_mapping", "flow.mapping", "CmdOrCtrl+3"},
    {"go_favorites", "flow.favorites", "CmdOrCtrl+4"},
    {"go_search", "flow.search", "CmdOrCtrl+5"},
    {"go_export", "flow.export", "CmdOrCtrl+6"},
    kSeparator,
    {"process_mappings", "flow.process", "Ctrl+Shift+P"},
    {"regenerate_mappings", "flow.regenerate", ""},
};
// Open Recent is appended right after these rows, so Open has to stay last to be its neighbour.
constexpr ItemRow kFileTop[] = {{"new_project", "file.new", "CmdOrCtrl+N"}, {"open_project", "file.open", "CmdOrCtrl+O"}};
constexpr ItemRow kFileAfterClose[] = {
    {"save_project", "file.save", "CmdOrCtrl+S"},
    {"save_project_as", "file.saveAs", "CmdOrCtrl+Shift+S"},
    kSeparator,
    {"export", "file.exportJson", "CmdOrCtrl+Shift+E"},
    {"export_xml", "file.exportXml", ""},
};
constexpr ItemRow kEditAfterSelectAll[] = {{"find", "edit.find", "CmdOrCtrl+F"}, {"replace", "edit.replace", "Ctrl+H"}};
constexpr ItemRow kHelpItems[] = {
    {"manual", "help.manual", "F1"},
    kSeparator,
    {"release_notes", "help.notes", ""},
    {"feedback", "help.feedback", ""},
    {"website", "help.website", ""},
};

using Labels = std::map<std::string, std::string, std::less<>>;

// A key without a label shows as itself, which keeps the item usable and makes the gap visible.
// The map's transparent comparison lets a view be looked up without building a string.
std::string label_of(const Labels& labels, std::string_view key) {
    auto it = labels.find(key);
    return it == labels.end() ? std::string(key) : it->second;
}

host::MenuItem menu_label(host::Host& host, const Labels& labels, const ItemRow& row, bool enabled = true) {
    // Tested before anything else, because a separator row has no key to look up either.
    if (row.id.empty()) return shell::menu_separator();
    std::optional<std::string> accelerator;
    // A row without a shortcut passes none rather than an empty string.
    if (!row.accelerator.empty()) accelerator = std::string(row.accelerator);
    return shell::menu_item(host, std::string(row.id), label_of(labels, row.key), enabled, accelerator);
}

// Taking the array by reference lets N be deduced, so a table can grow without a count to keep in
// step.
template <std::size_t N>
std::vector<host::MenuItem> items_of(host::Host& host, const Labels& labels, const ItemRow (&rows)[N]) {
    std::vector<host::MenuItem> items;
    for (const ItemRow& row : rows) items.push_back(menu_label(host, labels, row));
    return items;
}

host::MenuItem open_recent_submenu(const Labels& labels, const std::vector<std::string>& recent) {
    std::vector<host::MenuItem> children;
    for (const std::string& path : recent) {
        host::MenuItem item;
        // The id carries the full path while the caption shows only the file name, so two projects
        // of the same name in different folders stay distinct.
        item.id = "recent:" + path;
        item.text = recent_item_text(path);
        // A file name is shown as written: "R&D_1.delva" holds no mnemonic.
        item.mnemonic = false;
        children.push_back(std::move(item));
    }
    // With no recent files the submenu holds just the clear item, disabled and without a separator
    // above it.
    if (!recent.empty()) children.push_back(shell::menu_separator());
    host::MenuItem clear;
    clear.id = "clear_recent";
    clear.text = label_of(labels, "file.clearRecent");
    clear.enabled = !recent.empty();
    children.push_back(std::move(clear));
    return shell::submenu("open_recent", label_of(labels, "file.openRecent"), std::move(children));
}

// Guards the span from reading the host's menu or the preferences to setting the new model. It is
// not recursive, so a function that holds it must not call another that locks it.
std::mutex& menu_mutex() {
    static std::mutex mutex;
    return mutex;
}

MenuPrefs read_prefs(host::Host& host) {
    // Without a registered state the defaults apply, so the menu can still be labelled.
    auto prefs = host.state<MenuPrefsState>();
    return prefs ? prefs->get() : MenuPrefs{};
}

// Undo and Redo show the caption the front end reported, enabled, or their plain label,
// disabled. Called with the menu mutex held.
void apply_captions(host::MenuModel& model, const MenuPrefs& prefs) {
    Labels labels = menu_labels(prefs.locale);
    auto apply = [&](std::string_view id, const std::optional<std::string>& caption, std::string_view key) {
        // The pointer leads into `model`, so the change lands in the caller's copy and reaches the
        // host only when that is set.
        host::MenuItem* item = host::find_menu_item(model, id);
        if (item == nullptr || item->kind != host::MenuItemKind::Normal) return;
        item->text = caption ? *caption : label_of(labels, key);
        // The caption doubles as the enabled flag: with one there is something to undo or redo,
        // without one the item is greyed.
        item->enabled = caption.has_value();
    };
    apply("undo", prefs.undo_label, "edit.undo");
    apply("redo", prefs.redo_label, "edit.redo");
}

// Changes the caption of one item in the installed menu. It does nothing if no menu is installed,
// the item is absent or not a normal one, or the text is already right, which spares the host a
// needless rebuild.
Status relabel(host::Host& host, std::string_view id, std::string_view key) {
    std::lock_guard lock(menu_mutex());
    host::MenuModel model = host.menu();
    if (model.menus.empty()) return {};
    host::MenuItem* item = host::find_menu_item(model, id);
    if (item == nullptr || item->kind != host::MenuItemKind::Normal) return {};
    // The language is read under the lock, so the caption matches that of an install which has
    // just finished.
    std::string text = label_of(menu_labels(read_prefs(host).locale), key);
    if (item->text == text) return {};
    item->text = std::move(text);
    return host.set_menu(std::move(model));
}

}  // namespace

Labels menu_labels(std::string_view locale) {
    // Only exactly "en" selects English; any other value, "en-US" included, gives Portuguese.
    bool english = locale == "en";
    Labels labels;
    for (const Label& row : kLabels) labels.emplace(row.key, english ? row.en : row.pt);
    return labels;
}

std::string recent_item_text(std::string_view path) {
    // Both separators count, so "/home/a/x.delva" and "C:\a\x.delva" each give "x.delva". A path
    // with neither is shown whole.
    auto separator = path.find_last_of("/\\");
    return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

// Assembles the model without installing it and without taking the mutex. The application's own
// items go into named slots, and the shell places them among its standard ones.
host::MenuModel build_app_menu_items(host::Host& host, std::string_view locale, const std::vector<std::string>& recent,
                                     bool sidebar_visible, bool help_visible) {
    Labels labels = menu_labels(locale);
    shell::StandardMenuExtras extras;
    extras.file_top = items_of(host, labels, kFileTop);
    extras.file_top.push_back(open_recent_submenu(labels, recent));
    extras.file_after_close = items_of(host, labels, kFileAfterClose);
    // Both start disabled with their plain labels; the captions in force are put on afterwards by
    // apply_captions.
    extras.edit_undo_redo.push_back(menu_label(host, labels, {"undo", "edit.undo", "CmdOrCtrl+Z"}, false));
    extras.edit_undo_redo.push_back(menu_label(host, labels, {"redo", "edit.redo", "Ctrl+Y"}, false));
    extras.edit_after_select_all = items_of(host, labels, kEditAfterSelectAll);
    extras.view.push_back(
        menu_label(host, labels, {"toggle_sidebar", sidebar_visible ? "view.sidebarHide" : "view.sidebarShow", ""}));
    extras.view.push_back(menu_label(host, labels, {"toggle_help", help_visible ? "view.helpHide" : "view.helpShow", ""}));
    extras.submenus.push_back(shell::submenu("", label_of(labels, "flow"), items_of(host, labels, kFlowItems)));
    extras.help = items_of(host, labels, kHelpItems);

    shell::ShellPrefs prefs = shell::default_shell_prefs();
    // The shell's own items follow the same language, or the bar would mix two.
    prefs.locale = std::string(locale);
    return shell::build_standard_menu(host, prefs, std::move(extras));
}

// Rebuilds the whole menu, for instance after a change of language or of the recent list. A given
// locale is stored first; none keeps the stored one.
Status install_menu(host::Host& host, std::optional<std::string> locale) {
    std::lock_guard lock(menu_mutex());
    MenuPrefs prefs;
    if (auto state = host.state<MenuPrefsState>()) {
        prefs = state->update([&](MenuPrefs& p) {
            if (locale) p.locale = *locale;
            // Returns a copy, so the rest of the build works on one consistent set of preferences
            // even if the state changes meanwhile.
            return p;
        });
    }
    // An unreadable list never stops the menu: Open Recent is then empty.
    auto recent = load_recent_projects();
    // The list is loaded with the mutex held, so an install that waited its turn does not put back
    // an older one.
    std::vector<std::string> paths = recent ? *recent : std::vector<std::string>{};
    host::MenuModel model = build_app_menu_items(host, prefs.locale, paths, prefs.sidebar_visible, prefs.help_visible);
    // A new model has Undo and Redo disabled, so without this step each rebuild would lose the
    // captions reported earlier.
    apply_captions(model, prefs);
    return host.set_menu(std::move(model));
}

// Stores the captions even when no menu is installed yet; the next install then picks them up. An
// absent caption disables its item.
Status update_undo_redo_items(host::Host& host, std::optional<std::string> undo, std::optional<std::string> redo) {
    std::lock_guard lock(menu_mutex());
    MenuPrefs prefs;
    if (auto state = host.state<MenuPrefsState>()) {
        prefs = state->update([&](MenuPrefs& p) {
            // Moved from, so the update may run this just once; the other branch uses the same
            // arguments only when there is no state.
            p.undo_label = std::move(undo);
            p.redo_label = std::move(redo);
            return p;
        });
    } else {
        prefs.undo_label = std::move(undo);
        prefs.redo_label = std::move(redo);
    }
    host::MenuModel model = host.menu();
    if (model.menus.empty()) return {};
    host::MenuModel before = model;
    apply_captions(model, prefs);
    // Reports can repeat the same captions, and an unchanged model is not set again.
    if (model == before) return {};
    return host.set_menu(std::move(model));
}

Status set_help_visible(host::Host& host, bool visible) {
    // Stored before relabel takes the mutex: an install running at this moment may still use the
    // old value, but relabel then waits for it and corrects the caption.
    if (auto state = host.state<MenuPrefsState>()) state->update([&](MenuPrefs& p) { p.help_visible = visible; });
    return relabel(host, "toggle_help", visible ? "view.helpHide" : "view.helpShow");
}

Status set_sidebar_visible(host::Host& host, bool visible) {
    // Same order as for the help panel: state first, caption second.
    if (auto state = host.state<MenuPrefsState>()) {
        state->update([&](MenuPrefs& p) { p.sidebar_visible = visible; });
    }
    return relabel(host, "toggle_sidebar", visible ? "view.sidebarHide" : "view.sidebarShow");
}

// Handles one click, with the id as the menu reported it.
void on_menu_event(host::Host& host, const std::string& id) {
    log::info(kLog, "Menu event: {}", id);
    // The shell's own items end here, so the page is not told of them.
    if (shell::handle_menu_event(host, id)) return;
    if (!host.has_window("main")) return;
    std::string payload;
    // The payload is a JSON string, so go_load is sent in quotes. An id can carry a file path,
    // whose bytes need not be valid UTF-8, hence the repair before quoting.
    json::append_quoted(payload, json::repair_utf8(id));
    // Nobody to tell when the page is gone; the menu goes on working.
    (void)host.emit_to("main", "menu-action", payload);
}

}  // namespace delva::menu

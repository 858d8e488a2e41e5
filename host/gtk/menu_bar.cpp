/*
 * Builds a GTK menu bar from a MenuModel and keeps it in step with later models. MenuBar::update()
 * compares the new model with the one shown: if the structure matches, the existing widgets are
 * changed in place, otherwise the bar is emptied and built again. Both ways end in apply(), which
 * sets what an item looks like. Activations come back through on_item_activate(), which finds the
 * callbacks in a Shared block held jointly by the bar and its items.
 */
#include "host/gtk/menu_bar.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

namespace delva::host::gtk {

// Rewrites "&" mnemonics in GTK's "_" form: "&Save_as" gives "_Save__as" and "A && B" gives "A &
// B". A single "&" at the very end marks nothing and is dropped.
std::string gtk_mnemonic(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out.push_back('&');
                ++i;
            } else if (i + 1 < text.size()) {
                out.push_back('_');
            }
        } else if (c == '_') {
            out += "__";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // non-ASCII bytes are where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Tries a single character, then the table, then F1 to F35, then GDK's own key names; 0 means
// unknown.
guint key_from_name(std::string_view token) {
    if (token.size() == 1) {
        // Lower case, so "Ctrl+S" and "Ctrl+s" give the same key; Shift counts only when the label
        // names it.
        return gdk_unicode_to_keyval(static_cast<guint32>(std::tolower(static_cast<unsigned char>(token[0]))));
    }
    std::string name = lower(token);
    struct Named {
        std::string_view name;
        guint key;
    };
    static constexpr Named named[] = {
        {"plus", GDK_KEY_plus},         {"minus", GDK_KEY_minus},       {"space", GDK_KEY_space},
        {"enter", GDK_KEY_Return},      {"return", GDK_KEY_Return},     {"tab", GDK_KEY_Tab},
        {"esc", GDK_KEY_Escape},        {"escape", GDK_KEY_Escape},     {"backspace", GDK_KEY_BackSpace},
        {"delete", GDK_KEY_Delete},     {"del", GDK_KEY_Delete},        {"insert", GDK_KEY_Insert},
        {"home", GDK_KEY_Home},         {"end", GDK_KEY_End},           {"pageup", GDK_KEY_Page_Up},
        {"pagedown", GDK_KEY_Page_Down}, {"up", GDK_KEY_Up},            {"down", GDK_KEY_Down},
        {"left", GDK_KEY_Left},         {"right", GDK_KEY_Right},       {"arrowup", GDK_KEY_Up},
        {"arrowdown", GDK_KEY_Down},    {"arrowleft", GDK_KEY_Left},    {"arrowright", GDK_KEY_Right},
        {"comma", GDK_KEY_comma},       {"period", GDK_KEY_period},     {"equal", GDK_KEY_equal},
    };
    for (const auto& n : named) {
        if (n.name == name) return n.key;
    }
    if (name.size() >= 2 && name[0] == 'f' && std::all_of(name.begin() + 1, name.end(), ::isdigit)) {
        int n = std::stoi(name.substr(1));
        // The function keyvals are consecutive: "F5" gives GDK_KEY_F1 + 4.
        if (n >= 1 && n <= 35) return GDK_KEY_F1 + static_cast<guint>(n - 1);
    }
    // Uses the token as written, since GDK key names are case-sensitive.
    guint key = gdk_keyval_from_name(std::string(token).c_str());
    return key == GDK_KEY_VoidSymbol ? 0 : key;
}

}  // namespace

// Splits at "+": the last token is the key and those before it are modifiers, in any order. One
// unknown token rejects the whole label, so no half-understood shortcut is shown.
std::optional<Accelerator> parse_accelerator(std::string_view label) {
    if (label.empty()) return std::nullopt;
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    // With "<=", a label such as "Ctrl+" still yields an empty last token, which is refused below.
    while (start <= label.size()) {
        std::size_t plus = label.find('+', start);
        if (plus == start && plus + 1 == label.size()) {  // a trailing "+" key: "Ctrl++"
            tokens.push_back(label.substr(plus, 1));
            break;
        }
        if (plus == std::string_view::npos) {
            tokens.push_back(label.substr(start));
            break;
        }
        tokens.push_back(label.substr(start, plus - start));
        start = plus + 1;
    }
    Accelerator acc;
    int mods = 0;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        std::string m = lower(tokens[i]);
        if (m == "ctrl" || m == "control" || m == "cmdorctrl" || m == "commandorcontrol" || m == "cmd" ||
            m == "command") {
            mods |= GDK_CONTROL_MASK;
        } else if (m == "shift") {
            mods |= GDK_SHIFT_MASK;
        } else if (m == "alt" || m == "option" || m == "altgr") {
            mods |= GDK_MOD1_MASK;
        } else if (m == "super" || m == "meta" || m == "win") {
            mods |= GDK_SUPER_MASK;
        } else {
            return std::nullopt;
        }
    }
    if (tokens.empty() || tokens.back().empty()) return std::nullopt;
    acc.key = key_from_name(tokens.back());
    if (acc.key == 0) return std::nullopt;
    acc.modifiers = static_cast<GdkModifierType>(mods);
    return acc;
}

struct MenuBar::Shared {
    Click click;
    RoleClick role_click;
    bool updating = false;  // set_active() emits "activate": no click while we sync
};

namespace {

// What an item's "activate" handler needs. The id and role are copied when the item is built, so
// changing either takes a new widget.
struct ItemData {
    std::string id;
    std::shared_ptr<MenuBar::Shared> shared;
    MenuRole role = MenuRole::None;
};

void on_item_activate(GtkMenuItem* widget, gpointer data) {
    auto* item = static_cast<ItemData*>(data);
    if (item->shared->updating) return;
    if (!gtk_widget_is_sensitive(GTK_WIDGET(widget))) return;
    // A role takes precedence: such an item never reports its id through click.
    if (item->role != MenuRole::None) {
        if (item->shared->role_click) item->shared->role_click(item->role);
        return;
    }
    if (item->shared->click) item->shared->click(item->id);
}

void free_item_data(gpointer data, GClosure*) { delete static_cast<ItemData*>(data); }

// Compares only what a live widget cannot change: the kind picks the widget type, and the id and
// role are fixed in its handler. Text, check mark, enabled state and accelerator are left out
// because apply() can update them. Children are compared by position, so swapping two items with
// different ids counts as a new shape.
bool same_shape(const MenuItem& a, const MenuItem& b) {
    if (a.id != b.id || a.kind != b.kind || a.role != b.role || a.children.size() != b.children.size()) return false;
    for (std::size_t i = 0; i < a.children.size(); ++i) {
        if (!same_shape(a.children[i], b.children[i])) return false;
    }
    return true;
}

bool same_shape(const MenuModel& a, const MenuModel& b) {
    if (a.menus.size() != b.menus.size()) return false;
    for (std::size_t i = 0; i < a.menus.size(); ++i) {
        if (!same_shape(a.menus[i], b.menus[i])) return false;
    }
    return true;
}

// The widget must have been built for an item of the same kind, as the casts below rely on it.
void apply(GtkWidget* widget, const MenuItem& item, MenuBar::Shared& shared) {
    if (item.kind == MenuItemKind::Separator) return;
    GtkMenuItem* menu_item = GTK_MENU_ITEM(widget);
    // A file name shows as written: no "&" or "_" of it is read as a mnemonic.
    std::string label = item.mnemonic ? gtk_mnemonic(item.text) : item.text;
    gtk_menu_item_set_use_underline(menu_item, item.mnemonic);
    if (label != gtk_menu_item_get_label(menu_item)) gtk_menu_item_set_label(menu_item, label.c_str());
    gtk_widget_set_sensitive(widget, item.enabled);
    if (item.kind == MenuItemKind::Check) {
        // The signal is emitted inside the call below, so the flag need only be up around it.
        shared.updating = true;
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
        shared.updating = false;
    }
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
    if (child != nullptr && GTK_IS_ACCEL_LABEL(child)) {
        auto acc = item.kind == MenuItemKind::Submenu ? std::nullopt : parse_accelerator(item.accelerator);
        // This only draws the shortcut beside the label and binds no key. Key 0 clears one left
        // from an earlier model.
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), acc ? acc->key : 0,
                                  acc ? acc->modifiers : static_cast<GdkModifierType>(0));
    }
}

GtkWidget* build(const MenuItem& item, const std::shared_ptr<MenuBar::Shared>& shared);

void build_children(GtkWidget* menu_shell, const std::vector<MenuItem>& items,
                    const std::shared_ptr<MenuBar::Shared>& shared) {
    for (const MenuItem& child : items) gtk_menu_shell_append(GTK_MENU_SHELL(menu_shell), build(child, shared));
}

// Returns a floating widget, whose reference the menu shell takes over on append. The empty label
// makes GTK create the accelerator label that apply() then fills in.
GtkWidget* build(const MenuItem& item, const std::shared_ptr<MenuBar::Shared>& shared) {
    GtkWidget* widget = nullptr;
    switch (item.kind) {
        case MenuItemKind::Separator:
            return gtk_separator_menu_item_new();
        case MenuItemKind::Check:
            widget = gtk_check_menu_item_new_with_mnemonic("");
            break;
        case MenuItemKind::Normal:
        case MenuItemKind::Submenu:
        case MenuItemKind::Predefined:
            widget = gtk_menu_item_new_with_mnemonic("");
            break;
    }
    if (item.kind == MenuItemKind::Submenu) {
        GtkWidget* menu = gtk_menu_new();
        build_children(menu, item.children, shared);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), menu);
    } else {
        // The handler owns the ItemData: free_item_data() deletes it once the closure is released.
        // Submenus get no handler, so opening one is never reported as a click.
        g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activate), new ItemData{item.id, shared, item.role},
                              free_item_data, static_cast<GConnectFlags>(0));
    }
    apply(widget, item, *shared);
    return widget;
}

// A copy of the child list, so that a caller may destroy the widgets while looping over it.
std::vector<GtkWidget*> children_of(GtkWidget* container) {
    std::vector<GtkWidget*> out;
    GList* list = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* l = list; l != nullptr; l = l->next) out.push_back(GTK_WIDGET(l->data));
    g_list_free(list);
    return out;
}

// Pairs widgets and items by index, which is right only after same_shape() has matched the models.
// Separators have widgets too, so they keep the positions aligned.
void update_in_place(GtkWidget* menu_shell, const std::vector<MenuItem>& items, MenuBar::Shared& shared) {
    std::vector<GtkWidget*> widgets = children_of(menu_shell);
    for (std::size_t i = 0; i < items.size() && i < widgets.size(); ++i) {
        apply(widgets[i], items[i], shared);
        if (items[i].kind == MenuItemKind::Submenu) {
            GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widgets[i]));
            if (submenu != nullptr) update_in_place(submenu, items[i].children, shared);
        }
    }
}

}  // namespace

MenuBar::MenuBar(Click on_click, RoleClick on_role) : bar_(gtk_menu_bar_new()), shared_(std::make_shared<Shared>()) {
    shared_->click = std::move(on_click);
    shared_->role_click = std::move(on_role);
    // A new widget's reference is floating; sinking it makes the bar ours until the destructor,
    // whether or not a container holds it too.
    g_object_ref_sink(bar_);
}

MenuBar::~MenuBar() {
    // Items may outlive us inside a window being torn down: they keep only the shared state,
    // whose click is cleared so that a late activation does nothing.
    shared_->click = nullptr;
    shared_->role_click = nullptr;
    g_object_unref(bar_);
}

void MenuBar::update(const MenuModel& model) {
    // The in-place path keeps the widgets, so toggling a check mark does not tear down a menu that
    // is open.
    if (same_shape(model, shown_) && !shown_.menus.empty()) {
        update_in_place(bar_, model.menus, *shared_);
    } else {
        for (GtkWidget* child : children_of(bar_)) gtk_widget_destroy(child);
        build_children(bar_, model.menus, shared_);
        // New GTK 3 widgets start hidden. This shows the bar even when it is empty, so
        // refresh_visibility() has to follow, and it reads shown_, which must be set first.
        gtk_widget_show_all(bar_);
    }
    shown_ = model;
    refresh_visibility();
}

// Showing a parent with gtk_widget_show_all() reveals an empty bar again; calling this afterwards
// hides it.
void MenuBar::refresh_visibility() {
    if (shown_.menus.empty()) {
        gtk_widget_hide(bar_);
    } else {
        gtk_widget_show(bar_);
    }
}

}  // namespace delva::host::gtk

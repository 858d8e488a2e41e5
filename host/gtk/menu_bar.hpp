#pragma once

// A window's GtkMenuBar drawn from the menu model held as data. Items show their accelerator
// as a label only: no key is bound here, so the web view sees every shortcut (and a disabled
// item's key still reaches the page).

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/host.hpp"

namespace delva::host::gtk {

// "&File" -> "_File", "&&" -> "&", "_" -> "__" (GTK's mnemonic marker is the underscore).
std::string gtk_mnemonic(std::string_view text);

struct Accelerator {
    guint key = 0;
    GdkModifierType modifiers = static_cast<GdkModifierType>(0);
};
// "Ctrl+S", "CmdOrCtrl+Shift+Z", "F11", "Alt+F4", "Ctrl+Plus"; none when not understood.
std::optional<Accelerator> parse_accelerator(std::string_view label);

class MenuBar {
public:
    using Click = std::function<void(const std::string& item_id)>;
    // A predefined item chosen: the window's own editing command of that role.
    using RoleClick = std::function<void(MenuRole role)>;
    explicit MenuBar(Click on_click, RoleClick on_role = {});
    ~MenuBar();
    MenuBar(const MenuBar&) = delete;
    MenuBar& operator=(const MenuBar&) = delete;

    GtkWidget* widget() const { return bar_; }
    // Updates the widgets in place when the model has the same shape as the one shown (same
    // ids and kinds, so an open menu stays open), else builds them anew.
    void update(const MenuModel& model);
    std::size_t top_level_count() const { return shown_.menus.size(); }
    // An empty model hides the bar; call after showing the window (show_all shows it).
    void refresh_visibility();

    struct Shared;  // what the items keep of the bar (they may outlive it while a window goes)

private:
    GtkWidget* bar_;
    std::shared_ptr<Shared> shared_;
    MenuModel shown_;
};

}  // namespace delva::host::gtk

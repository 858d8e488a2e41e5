// The desktop's focus and full screen, the keys of its web views and the editing items of its
// menu bars.

#include "host/gtk/gtk_host_impl.hpp"
#include "host/gtk/key_filter.hpp"

namespace delva::host::gtk {

std::optional<std::string> GtkHost::focused_window_impl() {
    for (auto& w : windows_) {
        if (gtk_window_is_active(w->window)) return w->label;
    }
    return std::nullopt;
}

bool GtkHost::is_fullscreen_impl(std::string_view label) {
    Window* w = find(label);
    GdkWindow* gdk = w != nullptr ? gtk_widget_get_window(GTK_WIDGET(w->window)) : nullptr;
    return gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

Status GtkHost::set_fullscreen_impl(std::string_view label, bool fullscreen) {
    Window* w = find(label);
    if (w == nullptr) return fail(fmt::format("window `{}` not found", label));
    if (fullscreen) {
        gtk_window_fullscreen(w->window);
    } else {
        gtk_window_unfullscreen(w->window);
    }
    return {};
}

// Menu shortcuts while the page has the keyboard: the host's key filter decides before the
// page sees the key.
gboolean GtkHost::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    auto key = key_press_of(*event);
    return key && w->host->filter_key(w->label, *key) ? TRUE : FALSE;
}

void GtkHost::run_editing_command(WebKitWebView* view, MenuRole role) {
    const char* command = nullptr;
    switch (role) {
        case MenuRole::Undo: command = WEBKIT_EDITING_COMMAND_UNDO; break;
        case MenuRole::Redo: command = WEBKIT_EDITING_COMMAND_REDO; break;
        case MenuRole::Cut: command = WEBKIT_EDITING_COMMAND_CUT; break;
        case MenuRole::Copy: command = WEBKIT_EDITING_COMMAND_COPY; break;
        case MenuRole::Paste: command = WEBKIT_EDITING_COMMAND_PASTE; break;
        case MenuRole::SelectAll: command = WEBKIT_EDITING_COMMAND_SELECT_ALL; break;
        case MenuRole::None: return;
    }
    webkit_web_view_execute_editing_command(view, command);
}

}  // namespace delva::host::gtk

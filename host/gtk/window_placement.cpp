// Window placement: restored when a window opens, recorded as the user moves it and saved once
// the moves settle.

#include "host/gtk/gtk_host_impl.hpp"

namespace delva::host::gtk {

// The size comes from the spec, with 800x600 standing in for a missing side, and the saved
// placement may then override it. Position and size are settled separately: a window can take its
// saved size and still be centred.
void GtkHost::place(Window& w, const WindowSpec& spec) {
    int width = spec.width > 0 ? spec.width : 800;
    int height = spec.height > 0 ? spec.height : 600;
    bool positioned = false;
    if (keeps_placement(spec.label)) {
        auto saved = placements_.find(spec.label);
        if (saved != placements_.end()) {
            const Placement& p = saved->second;
            // A window of fixed size keeps the size of its spec but may still return to its saved
            // position. A saved size is raised to the minimum: 1200x500 with a minimum height of
            // 600 opens as 1200x600.
            if (spec.resizable) {
                width = std::max(p.width, spec.min_width);
                height = std::max(p.height, spec.min_height);
            }
            if (!spec.centered && p.x && p.y && on_some_monitor(*p.x, *p.y, width)) {
                gtk_window_move(w.window, *p.x, *p.y);
                positioned = true;
            }
            if (p.maximized) gtk_window_maximize(w.window);
        }
    }
    if (!positioned) gtk_window_set_position(w.window, GTK_WIN_POS_CENTER);
    gtk_window_set_default_size(w.window, width, height);
    if (spec.min_width > 0 || spec.min_height > 0) {
        GdkGeometry hints{};
        hints.min_width = spec.min_width;
        hints.min_height = spec.min_height;
        gtk_window_set_geometry_hints(w.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
}

// Tests only a strip at the window's top left, at most 200x40, so that enough of the title stays
// within reach to drag. With one work area 1920 wide, a window at x 1900 passes by 20 pixels; at x
// 1920 it fails and place() centres it.
bool GtkHost::on_some_monitor(int x, int y, int width) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return false;
    GdkRectangle title{x, y, std::min(width, 200), 40};
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkRectangle area{};
        gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
        if (gdk_rectangle_intersect(&title, &area, nullptr)) return true;
    }
    return false;
}

// An unrealized window has no GdkWindow to ask for its state, so it is left out.
void GtkHost::record_placement(Window& w) {
    if (!keeps_placement(w.label) || !gtk_widget_get_realized(GTK_WIDGET(w.window))) return;
    GdkWindowState state = gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(w.window)));
    bool maximized = w.maximized || (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    // Creates the entry with a 0x0 size when the label is new; the check at the end takes it out
    // again if no real size was found.
    Placement& p = placements_[w.label];
    p.maximized = maximized;
    // Maximized, full-screen and iconified windows keep the numbers of their last normal state.
    if (!maximized && (state & (GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED)) == 0) {
        gint width = 0;
        gint height = 0;
        gint x = 0;
        gint y = 0;
        gtk_window_get_size(w.window, &width, &height);
        gtk_window_get_position(w.window, &x, &y);
        if (width > 0 && height > 0) {
            p.width = width;
            p.height = height;
        }
        p.x = x;
        p.y = y;
    }
    // A window seen only maximized has no normal size yet. parse_placements would drop such an
    // entry, so it is not kept or marked for saving.
    if (p.width <= 0 || p.height <= 0) {
        placements_.erase(w.label);
        return;
    }
    placements_dirty_ = true;
}

void GtkHost::note_placement(Window& w) {
    record_placement(w);
    // One timer serves a whole burst of moves: later ones neither restart nor postpone it, and it
    // writes what the map holds when it fires.
    if (placements_dirty_ && save_timer_ == 0 && !shutting_down_) {
        save_timer_ = g_timeout_add(kPlacementSaveDelayMs, on_save_timer, this);
    }
}

void GtkHost::flush_placements() {
    for (auto& w : windows_) record_placement(*w);
    // The pending timer carries a raw pointer to this host, and the save below makes it needless.
    if (save_timer_ != 0) {
        g_source_remove(save_timer_);
        save_timer_ = 0;
    }
    if (!placements_dirty_) return;
    placements_dirty_ = false;
    Status saved = save_placements(placement_file_, placements_);
    if (!saved) log::warn(kTarget, "window placement not saved: {}", saved.error());
}

gboolean GtkHost::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->host->note_placement(*w);
    return FALSE;
}

gboolean GtkHost::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // Other state changes, such as focus, arrive here too and are passed over.
    if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
        w->maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        w->host->note_placement(*w);
    }
    return FALSE;
}

gboolean GtkHost::on_save_timer(gpointer data) {
    auto* host = static_cast<GtkHost*>(data);
    // Returning G_SOURCE_REMOVE ends this source, so its id must be forgotten: otherwise
    // note_placement would never start another timer and flush_placements would remove a source
    // that is gone.
    host->save_timer_ = 0;
    host->placements_dirty_ = false;
    Status saved = save_placements(host->placement_file_, host->placements_);
    if (!saved) log::warn(kTarget, "window placement not saved: {}", saved.error());
    return G_SOURCE_REMOVE;
}

}  // namespace delva::host::gtk

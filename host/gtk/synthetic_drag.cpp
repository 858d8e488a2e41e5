#include "host/gtk/synthetic_drag.hpp"

namespace delva::host::gtk {
namespace {

constexpr int kStepMs = 150;

struct Drag {
    GtkWidget* source = nullptr;
    GdkDragContext* context = nullptr;
    std::string uri_list;
    std::function<void(const std::string&)> done;
    int root_x = 0;
    int root_y = 0;
    int step = 0;
};

void finish(Drag* drag, const std::string& failure) {
    auto done = std::move(drag->done);
    // The source answers the web view's request for the data after the drop: it stays a moment.
    g_timeout_add(
        5000,
        [](gpointer data) -> gboolean {
            auto* d = static_cast<Drag*>(data);
            if (d->context != nullptr) g_object_unref(d->context);
            if (d->source != nullptr) gtk_widget_destroy(d->source);
            delete d;
            return G_SOURCE_REMOVE;
        },
        drag);
    done(failure);
}

// The source's answer when the web view asks for the dragged data.
void on_selection_get(GtkWidget*, GtkSelectionData* data, guint, guint, gpointer user) {
    auto* drag = static_cast<Drag*>(user);
    gtk_selection_data_set(data, gdk_atom_intern_static_string("text/uri-list"), 8,
                           reinterpret_cast<const guchar*>(drag->uri_list.data()),
                           static_cast<gint>(drag->uri_list.size()));
}

gboolean on_step(gpointer data) {
    auto* drag = static_cast<Drag*>(data);
    ++drag->step;
    if (drag->step <= 2) {
        GdkWindow* dest = nullptr;
        GdkDragProtocol protocol = GDK_DRAG_PROTO_NONE;
        int x = drag->root_x - 2 + 2 * drag->step;
        gdk_drag_find_window_for_screen(drag->context, nullptr, gdk_screen_get_default(), x, drag->root_y, &dest,
                                        &protocol);
        if (dest == nullptr || protocol == GDK_DRAG_PROTO_NONE) {
            finish(drag, "no drop target under the web view");
            return G_SOURCE_REMOVE;
        }
        gdk_drag_motion(drag->context, dest, protocol, x, drag->root_y, GDK_ACTION_COPY, GDK_ACTION_COPY,
                        GDK_CURRENT_TIME);
        if (drag->step == 1) {
            // The drag's selection is known once the first motion set its protocol: the source
            // owns it, as a file manager does, and answers the web view's request for the data.
            GdkAtom selection = gdk_drag_get_selection(drag->context);
            if (selection == GDK_NONE) {
                finish(drag, "the drag has no selection");
                return G_SOURCE_REMOVE;
            }
            gtk_selection_owner_set(drag->source, selection, GDK_CURRENT_TIME);
            gtk_selection_add_target(drag->source, selection, gdk_atom_intern_static_string("text/uri-list"), 0);
        }
        return G_SOURCE_CONTINUE;
    }
    gdk_drag_drop(drag->context, GDK_CURRENT_TIME);
    finish(drag, "");
    return G_SOURCE_REMOVE;
}

}  // namespace

void synthetic_file_drag(GtkWidget* view, int x, int y, std::string uri_list,
                         std::function<void(const std::string& failure)> done) {
    GdkWindow* view_window = gtk_widget_get_window(view);
    if (view_window == nullptr) return done("the web view has no window");
    auto* drag = new Drag;
    drag->uri_list = std::move(uri_list);
    drag->done = std::move(done);
    // The file manager: a window of its own that owns the drag's selection.
    drag->source = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_move(GTK_WINDOW(drag->source), 0, 0);
    gtk_window_resize(GTK_WINDOW(drag->source), 4, 4);
    gtk_widget_show(drag->source);
    g_signal_connect(drag->source, "selection-get", G_CALLBACK(on_selection_get), drag);
    GList* targets = g_list_append(nullptr, GDK_ATOM_TO_POINTER(gdk_atom_intern_static_string("text/uri-list")));
    drag->context = gdk_drag_begin(gtk_widget_get_window(drag->source), targets);
    g_list_free(targets);
    if (drag->context == nullptr) return finish(drag, "no drag could begin");
    GtkAllocation allocation;
    gtk_widget_get_allocation(view, &allocation);
    gint origin_x = 0;
    gint origin_y = 0;
    gdk_window_get_origin(view_window, &origin_x, &origin_y);
    // The web view may not have a window of its own: its allocation is then within its parent's.
    if (!gtk_widget_get_has_window(view)) {
        origin_x += allocation.x;
        origin_y += allocation.y;
    }
    drag->root_x = origin_x + x;
    drag->root_y = origin_y + y;
    g_timeout_add(kStepMs, on_step, drag);
}

}  // namespace delva::host::gtk

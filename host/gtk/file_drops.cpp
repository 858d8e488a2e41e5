// Files dragged from the file manager onto a web view. WebKit would hand them to the page as
// a navigation to the file (or a drop it cannot read); here they become the "file-drop" event
// instead, and WebKit never sees them. Drags that the web view started itself (an element
// dragged inside the page) stay WebKit's.

#include "host/core/file_drop.hpp"
#include "host/gtk/gtk_host_impl.hpp"

namespace delva::host::gtk {
namespace {

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_uri_list(GdkDragContext* context) {
    GdkAtom uri_list = uri_list_atom();
    for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
    }
    return false;
}

}  // namespace

bool GtkHost::is_file_drag(Window& w, GdkDragContext* context) {
    return gtk_drag_get_source_widget(context) != GTK_WIDGET(w.view) && offers_uri_list(context);
}

void GtkHost::send_file_drop(Window& w, DropPhase phase, std::vector<std::string> paths) {
    // GTK gives the position in the widget's logical pixels; the page expects device pixels.
    double scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.view));
    FileDrop drop{phase, std::move(paths), w.drag_x * scale, w.drag_y * scale};
    Status sent = emit_to(w.label, kFileDropEvent, file_drop_payload(drop));
    if (!sent) log::warn(kTarget, "file drop not sent to window {}: {}", w.label, sent.error());
}

void GtkHost::watch_file_drops(Window& w) {
    g_signal_connect(w.view, "drag-motion", G_CALLBACK(on_drag_motion), &w);
    g_signal_connect(w.view, "drag-leave", G_CALLBACK(on_drag_leave), &w);
    g_signal_connect(w.view, "drag-drop", G_CALLBACK(on_drag_drop), &w);
    g_signal_connect(w.view, "drag-data-received", G_CALLBACK(on_drag_data_received), &w);
}

gboolean GtkHost::on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (!w->host->is_file_drag(*w, context)) return FALSE;
    // Only the main window's page takes files; elsewhere the drag is refused.
    if (w->label != "main") {
        gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
        return TRUE;
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    bool moved = !w->dragging || w->drag_x != x || w->drag_y != y;
    w->dragging = true;
    w->drag_x = x;
    w->drag_y = y;
    if (moved) w->host->send_file_drop(*w, DropPhase::Over, {});
    return TRUE;  // handled: WebKit's own handler does not run
}

void GtkHost::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (!w->host->is_file_drag(*w, context)) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    if (!w->dragging) return;
    // GTK also sends a leave just before the drop: the page removes its highlight either way.
    w->dragging = false;
    if (w->label == "main") w->host->send_file_drop(*w, DropPhase::Leave, {});
}

gboolean GtkHost::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                               gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (!w->host->is_file_drag(*w, context)) return FALSE;
    if (w->label != "main") {
        gtk_drag_finish(context, FALSE, FALSE, time);
        return TRUE;
    }
    w->drag_x = x;
    w->drag_y = y;
    w->awaiting_drop = true;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    return TRUE;
}

void GtkHost::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                    GtkSelectionData* selection, guint, guint time, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (!w->awaiting_drop) return;  // WebKit's own request, for a drag of its own
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    w->awaiting_drop = false;
    std::vector<std::string> paths;
    const guchar* bytes = selection != nullptr ? gtk_selection_data_get_data(selection) : nullptr;
    gint length = selection != nullptr ? gtk_selection_data_get_length(selection) : -1;
    if (bytes != nullptr && length > 0) {
        paths = paths_from_uri_list(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
    }
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    w->host->send_file_drop(*w, DropPhase::Drop, std::move(paths));
}

}  // namespace delva::host::gtk

#include "host/gtk/error_box.hpp"

#include <gtk/gtk.h>

namespace delva::host::gtk {

void show_error_box(const std::string& caption, const std::string& body) {
    if (!gtk_init_check(nullptr, nullptr)) return;
    // The body is the failure's text: shown as text, never as markup.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                               body.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace delva::host::gtk

#pragma once

// A file drag onto one of our web views from a source of our own that speaks the drag protocol
// as a file manager does (GDK's source side, no GTK drag of ours, so the web view takes it for
// an outside drag): two motions over the point, then the drop, whose data is the given
// "text/uri-list". For the smoke run and the automation mode; never part of a normal run.

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace delva::host::gtk {

// Starts the drag at (x, y), in the web view's logical pixels; the second motion moves on by
// two pixels to the right. `done` runs on the event loop once the drop was sent, with an empty
// text, or with the reason it could not be.
void synthetic_file_drag(GtkWidget* view, int x, int y, std::string uri_list,
                         std::function<void(const std::string& failure)> done);

}  // namespace delva::host::gtk

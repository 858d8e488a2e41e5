#pragma once

// The desktop backend: GTK 3 windows, each with a native menu bar and a WebKitGTK web view
// showing the embedded front end from the "delva://app/" scheme, and the script-message
// bridge between the page and Host::invoke. Nothing of GTK or WebKit leaks out of this header.

#include <memory>

#include "host/core/host.hpp"

namespace delva::host {

// Initialises GTK, which consumes its own command-line options (--display, --gtk-debug…)
// from argc/argv, so that the launch-file filter sees only the program's arguments. When
// config.argv is empty it is filled with the command line as given, for restart(). Returns
// null when no display can be opened (the caller then falls back to the web backend).
//
// DELVA_SMOKE=1 runs the smoke check instead of a session: once the main page has loaded, a
// script in the page checks the scheme, module scripts, fetch("/config.json"), local storage
// and the bridge, the result is printed as one line "DELVA_SMOKE PASS {...}" or
// "DELVA_SMOKE FAIL {...}" on standard output, and the process exits with 0 or 1.
// DELVA_SMOKE_SCREENSHOT=FILE.png also saves the screen before exiting. DELVA_DEVTOOLS=1
// enables the web inspector.
//
// With `automation` (the test-only switch --test-automation) a WebDriver session may drive the
// main window's web view, dialogs take the answers queued by the page's "host:test_dialogs" and a
// test clicks native menu items with "host:test_menu_click"; never in normal use.
struct GtkHostOptions {
    bool automation = false;
};
std::unique_ptr<Host> make_gtk_host(HostConfig config, int& argc, char**& argv, GtkHostOptions options = {});

}  // namespace delva::host

#pragma once

// Start-up on a built host: the plug-ins (the window shell's "kavon-shell" among them), the
// managed states (AppState, MenuPrefsState, PendingOpenFiles), the setup step, the menu
// handler and the command dispatcher. main() and the tests' TestApp assemble the
// application through the same assemble_app().

#include <string>
#include <vector>

#include "host/core/host.hpp"
#include "engine/attribute_revision.hpp"
#include "state/services.hpp"
#include "util/result.hpp"

namespace delva::app {

// What assemble_app builds. The application assembles everything; a test switches a part off
// or gives the state its fakes.
struct AppOptions {
    // The one AppState, with the default type mappings, managed by the host.
    bool manage_app_state = true;
    StateServices state_services = application_state_services();
    // The "http" plug-in, which lets the page's web requests reach the configured service.
    bool web_requests = true;
};

void init_logging();        // from DELVA_LOG and DELVA_LOG_STYLE
void log_startup_line();    // "Delva v4.2.0 - A iniciar aplicação…" under the target "delva"

// Hands the host its plug-ins, states and handlers; run() then runs the setup step.
void assemble_app(host::Host& host, std::vector<std::string> launch_files, AppOptions options = {});

// The setup step: the menu, the launch files (PendingOpenFiles, the main window's focus, the
// event "open-files" to every window), the shell's menu handler and the dirty listener.
Status app_setup(host::Host& host, const std::vector<std::string>& launch_files);

// Emits "dirty-changed" (true or false) to every window, without waiting for the loop: it is
// called on the worker that flipped the flag.
void notify_dirty_changed(host::Host& host, bool flag);

}  // namespace delva::app

#pragma once

// Start-up on a built host: the plug-ins, the managed states (AppState, MenuPrefsState,
// PendingOpenFiles), the setup step, the menu handler and the command dispatcher. main() and
// the tests' TestApp assemble the application through the same assemble_app().

#include <functional>
#include <string>
#include <vector>

#include "host/core/host.hpp"
#include "util/result.hpp"

namespace delva::app {

using DirtyCallback = std::function<void(bool)>;
using MenuCallback = std::function<void(host::Host&, const std::string& item_id)>;

// Where start-up calls into work that lives elsewhere in the application. A hook left empty
// is skipped. application_hooks() (hooks.cpp) fills in what the application has.
struct AppHooks {
    // Adds the plug-ins (the window shell's "kavon-shell", web requests, the updater).
    std::function<void(host::Host&)> add_plugins;
    // Creates the one AppState, with the default type mappings, and has the host manage it.
    std::function<void(host::Host&)> manage_app_state;
    // Builds and sets the application menu: install_menu without a locale. Its failure makes
    // the setup step fail, which is fatal.
    std::function<Status(host::Host&)> install_menu;
    // The application's menu handler (on_menu_event).
    MenuCallback on_menu_event;
    // Registers MenuHandlerState for the window shell's shortcuts; an existing one is kept.
    std::function<void(host::Host&, MenuCallback)> register_menu_handler;
    // Stores the listener of the unsaved flag in AppState, replacing any stored before.
    std::function<void(host::Host&, DirtyCallback)> set_dirty_listener;
};

AppHooks application_hooks();

void init_logging();        // from DELVA_LOG and DELVA_LOG_STYLE
void log_startup_line();    // "Delva v4.2.0 - A iniciar aplicação…" under the target "delva"

// Hands the host its plug-ins, states and handlers; run() then runs the setup step.
void assemble_app(host::Host& host, std::vector<std::string> launch_files, AppHooks hooks);

// The setup step: the menu, the launch files (PendingOpenFiles, the main window's focus, the
// event "open-files" to every window), the shell's menu handler and the dirty listener.
Status app_setup(host::Host& host, const std::vector<std::string>& launch_files, const AppHooks& hooks);

// Emits "dirty-changed" (true or false) to every window, without waiting for the loop: it is
// called on the worker that flipped the flag.
void notify_dirty_changed(host::Host& host, bool flag);
void forward_menu_event(host::Host& host, const std::string& item_id, const AppHooks& hooks);

// A JSON array of texts (repaired to UTF-8), as "open-files" and take_open_files send them.
std::string paths_json(const std::vector<std::string>& paths);

}  // namespace delva::app

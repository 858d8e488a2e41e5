// What start-up calls into the rest of the application. Each piece of work that start-up
// depends on (the state, the menu, the window shell) plugs itself in here.

#include "app/startup.hpp"

#include <memory>
#include <stdexcept>

#include "app/app_config.hpp"
#include "app/shell_settings.hpp"
#include "host/core/web_request.hpp"
#include "menu/menu.hpp"
#include "shell/src/accel.hpp"
#include "shell/src/lib.hpp"

#if __has_include("state/app_state.hpp") && __has_include("state/history.hpp")
#include "state/app_state.hpp"
#include "state/history.hpp"
#define DELVA_APP_HAS_STATE 1
#endif

namespace delva::app {

AppHooks application_hooks() {
    AppHooks hooks;
    // Web requests for the front end reach only the configured service (none by default).
    hooks.add_plugins = [](host::Host& host) {
        host.add_plugin("http",
                        host::make_web_request_plugin(host, host::WebRequestPolicy::for_service(app_config().service_url)));
        shell::add_shell_plugin(host, shell_config(shell_settings()));
    };
    hooks.install_menu = [](host::Host& host) { return menu::install_menu(host, std::nullopt); };
    hooks.on_menu_event = menu::on_menu_event;
    hooks.register_menu_handler = shell::register_menu_handler;
#ifdef DELVA_APP_HAS_STATE
    hooks.manage_app_state = [](host::Host& host) {
        if (!host.manage(std::make_shared<AppState>())) throw std::logic_error("state already managed: AppState");
    };
    hooks.set_dirty_listener = [](host::Host& host, DirtyCallback listener) {
        auto state = host.state<AppState>();
        if (!state) return;
        auto m = state->begin_mutation();
        delva::set_dirty_listener(*state, m, std::move(listener));
    };
#endif
    return hooks;
}

}  // namespace delva::app

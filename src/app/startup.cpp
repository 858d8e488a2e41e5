#include "app/startup.hpp"

#include <stdexcept>

#include "app/app_config.hpp"
#include "app/shell_settings.hpp"
#include "menu/menu_prefs_state.hpp"
#include "state/pending_open_files.hpp"
#include "commands/dispatcher.hpp"
#include "host/core/log.hpp"
#include "host/core/updater.hpp"
#include "host/core/web_request.hpp"
#include "menu/menu.hpp"
#include "shell/src/accel.hpp"
#include "shell/src/lib.hpp"
#include "state/app_state.hpp"
#include "commands/history.hpp"
#include "engine/export_xml.hpp"

namespace delva::app {

void init_logging() { log::init_from_env(); }

void log_startup_line() { log::info("delva", "Delva v{} - A iniciar aplicação…", DELVA_VERSION); }

template <class T>
static void manage_once(host::Host& host, std::shared_ptr<T> state, const char* name) {
    if (!host.manage(std::move(state))) throw std::logic_error(std::string("state already managed: ") + name);
}

void assemble_app(host::Host& host, std::vector<std::string> launch_files, AppOptions options) {
    // Before any command can run: an export a kill interrupted lands whole (or leaves the old
    // one whole) before anything reads or writes its folder.
    if (Status finished = finish_interrupted_exports(); !finished.ok()) {
        log::warn("delva", "exportação interrompida por concluir: {}", finished.error());
    }
    if (options.web_requests) {
        // Web requests for the front end reach only the configured service (none by default).
        host.add_plugin("http",
                        host::make_web_request_plugin(host, host::WebRequestPolicy::for_service(app_config().service_url)));
        // Updates come only from the configured update server (none by default).
        host::UpdaterConfig updater;
        updater.endpoints = app_config().updater.endpoints;
        updater.public_key = app_config().updater.public_key;
        updater.current_version = app_config().product.version;
        host.add_plugin("updater", host::make_updater_plugin(host, std::move(updater)));
    }
    shell::add_shell_plugin(host, shell_config(shell_settings()));
    if (options.manage_app_state) {
        manage_once(host, std::make_shared<AppState>(std::move(options.state_services)), "AppState");
    }
    manage_once(host, std::make_shared<menu::MenuPrefsState>(), "MenuPrefsState");
    manage_once(host, std::make_shared<PendingOpenFiles>(), "PendingOpenFiles");
    host.set_setup([files = std::move(launch_files)](host::Host& h) { return app_setup(h, files); });
    host.set_menu_handler(menu::on_menu_event);
    host.set_command_handler(commands::command_handler(host));
}

Status app_setup(host::Host& host, const std::vector<std::string>& launch_files) {
    // No menu is fatal: the setup step's failure ends the start.
    DELVA_TRY_VOID(menu::install_menu(host, std::nullopt));

    if (!launch_files.empty()) {
        if (auto pending = host.state<PendingOpenFiles>()) pending->append(launch_files);
        // The page takes the files with take_open_files whatever happens to these two.
        if (host.has_window("main")) {
            if (auto s = host.focus_window("main"); !s) log::warn("delva", "foco da janela principal: {}", s.error());
        }
        if (auto s = host.emit_all("open-files", paths_json(launch_files)); !s) {
            log::warn("delva", "evento open-files: {}", s.error());
        }
    }

    // Shortcuts pressed in a web view reach the same handler as the menu's clicks.
    shell::register_menu_handler(host, menu::on_menu_event);
    if (auto state = host.state<AppState>()) {
        commands::set_dirty_listener(*state, [&host](bool flag) { notify_dirty_changed(host, flag); });
    }
    return {};
}

void notify_dirty_changed(host::Host& host, bool flag) {
    auto emit = [&host, flag] {
        if (auto s = host.emit_all("dirty-changed", flag ? "true" : "false"); !s) {
            log::warn("delva", "evento dirty-changed: {}", s.error());
        }
    };
    if (host.on_main_thread() || !host.loop_running()) {
        emit();
    } else {
        host.post_to_main(emit);
    }
}

}  // namespace delva::app

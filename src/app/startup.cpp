#include "app/startup.hpp"

#include <stdexcept>

#include "app/menu_prefs_state.hpp"
#include "app/pending_open_files.hpp"
#include "commands/dispatcher.hpp"
#include "host/core/log.hpp"

namespace delva::app {

void init_logging() { log::init_from_env(); }

void log_startup_line() { log::info("delva", "Delva v{} - A iniciar aplicação…", DELVA_VERSION); }

std::string paths_json(const std::vector<std::string>& paths) {
    std::string out = "[";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) out += ',';
        json::append_quoted(out, json::repair_utf8(paths[i]));
    }
    out += ']';
    return out;
}

template <class T>
static void manage_once(host::Host& host, std::shared_ptr<T> state, const char* name) {
    if (!host.manage(std::move(state))) throw std::logic_error(std::string("state already managed: ") + name);
}

void assemble_app(host::Host& host, std::vector<std::string> launch_files, AppHooks hooks) {
    if (hooks.add_plugins) hooks.add_plugins(host);
    if (hooks.manage_app_state) hooks.manage_app_state(host);
    manage_once(host, std::make_shared<MenuPrefsState>(), "MenuPrefsState");
    manage_once(host, std::make_shared<PendingOpenFiles>(), "PendingOpenFiles");
    host.set_setup([files = std::move(launch_files), hooks](host::Host& h) { return app_setup(h, files, hooks); });
    host.set_menu_handler([hooks](host::Host& h, const std::string& id) { forward_menu_event(h, id, hooks); });
    host.set_command_handler(commands::command_handler(host));
}

Status app_setup(host::Host& host, const std::vector<std::string>& launch_files, const AppHooks& hooks) {
    if (hooks.install_menu) DELVA_TRY_VOID(hooks.install_menu(host));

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

    if (hooks.register_menu_handler) {
        hooks.register_menu_handler(host, [hooks](host::Host& h, const std::string& id) { forward_menu_event(h, id, hooks); });
    }
    if (hooks.set_dirty_listener) {
        hooks.set_dirty_listener(host, [&host](bool flag) { notify_dirty_changed(host, flag); });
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

void forward_menu_event(host::Host& host, const std::string& item_id, const AppHooks& hooks) {
    if (hooks.on_menu_event) hooks.on_menu_event(host, item_id);
}

}  // namespace delva::app

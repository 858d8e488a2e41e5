/*
 * Maps the ids of the shell's menu items to their actions: opening a shell window, or acting on
 * the window that has the focus. Each action returns a Status that ends in the log, so the caller
 * learns only whether the id was known.
 */
#include "menu_events.hpp"

#include "host/core/log.hpp"
#include "lib.hpp"
#include "windows.hpp"

namespace delva::shell {
namespace {

void warn_on_failure(const Status& status, std::string_view message) {
    // The message is chosen at run time, hence fmt::runtime; its "{}" takes the error text.
    if (!status) log::warn(kMenuLog, fmt::runtime(message), status.error());
}

Status toggle_fullscreen(host::Host& host) {
    auto focused = host.focused_window();
    // Having nothing to toggle counts as success, so no warning is logged.
    if (!focused || is_shell_window(*focused)) return {};
    // A state that cannot be read counts as not full screen.
    bool fullscreen = host.is_fullscreen(*focused).value_or(false);
    return host.set_fullscreen(*focused, !fullscreen);
}

Status close_focused(host::Host& host) {
    auto focused = host.focused_window();
    if (!focused) return {};
    return host.close_window(*focused);
}

}  // namespace

// "close_window" fits here because close_focused acts on whichever window has the focus, while
// toggle_fullscreen passes over shell windows.
bool is_shell_menu_id(std::string_view id) { return id == "settings" || id == "close_window"; }

bool handle_menu_event(host::Host& host, const std::string& id) {
    if (id == "about") {
        warn_on_failure(open_about_window(host), "Falha a abrir o Acerca: {}");
    } else if (id == "settings") {
        warn_on_failure(open_settings_window(host, SettingsIntent{}), "Falha a abrir as Definições: {}");
    } else if (id == "check_updates") {
        warn_on_failure(open_settings_window(host, SettingsIntent{"updates", true}), "Falha a abrir as Definições: {}");
    } else if (id == "third_party") {
        warn_on_failure(open_notices_window(host), "Falha a abrir as licenças de terceiros: {}");
    } else if (id == "fullscreen") {
        warn_on_failure(toggle_fullscreen(host), "Falha a mudar o ecrã inteiro: {}");
    } else if (id == "close_window") {
        warn_on_failure(close_focused(host), "Falha a fechar a janela: {}");
    } else {
        return false;
    }
    return true;
}

}  // namespace delva::shell

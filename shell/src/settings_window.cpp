/*
 * Opens the Settings window and hands its page the intent in one of two ways. A new window gets it
 * as a start-up script, before there is a page to listen; an existing one is brought to the front
 * and receives the same JSON as an event. Both go through write_settings_intent, so the page reads
 * a single format.
 */
#include <cmath>

#include "lib.hpp"
#include "windows.hpp"

namespace delva::shell {

std::string write_settings_intent(const SettingsIntent& intent) {
    json::Value::ObjectStorage members;
    members.push_back({"pane", intent.pane ? json::Value::string(json::repair_utf8(*intent.pane)) : json::Value::null(), {}});
    members.push_back({"check", json::Value::boolean(intent.check), {}});
    return json::write_compact(json::Value::object(std::move(members)));
}

std::string settings_init_script(const SettingsIntent& intent) {
    std::string json = write_settings_intent(intent);
    std::string safe;
    safe.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        std::string_view rest = std::string_view(json).substr(i);
        if (json[i] == '<') {
            safe += "\\u003c";
        } else if (rest.substr(0, 3) == "\xE2\x80\xA8") {
            safe += "\\u2028";
            // The separator takes three bytes in UTF-8; the loop's own step skips the third.
            i += 2;
        } else if (rest.substr(0, 3) == "\xE2\x80\xA9") {
            safe += "\\u2029";
            i += 2;
        } else {
            safe += json[i];
        }
    }
    return "window.__KAVON_SETTINGS_INTENT__ = " + safe + ";";
}

host::WindowSpec settings_window_spec(host::Host& host, const SettingsIntent& intent) {
    int width = static_cast<int>(std::lround(read_shell_config(host).settings_width));
    host::WindowSpec spec = shell_window_spec(host, "settings", "/settings", "settings.windowsTitle", width, 420);
    spec.resizable = false;
    spec.maximizable = false;
    spec.visible = false;  // its page shows it once drawn
    spec.init_script = settings_init_script(intent);
    return spec;
}

Status open_settings_window(host::Host& host, const SettingsIntent& intent) {
    if (host.has_window("settings")) {
        DELVA_TRY_VOID(host.unminimize_window("settings"));
        DELVA_TRY_VOID(host.show_window("settings"));
        DELVA_TRY_VOID(host.focus_window("settings"));
        return host.emit_to("settings", kSettingsIntentEvent, write_settings_intent(intent));
    }
    return host.open_window(settings_window_spec(host, intent));
}

}  // namespace delva::shell

/*
 * Gathers the product's fixed settings, build-time values and window permissions into one
 * configuration, and derives from it what the host needs to start. app_config builds it on first
 * use with the helpers above it, which turn the server address into an update endpoint and the
 * service address into an origin. host_config then copies the host's share and adds the command
 * line; the updater and service settings stay in AppConfig.
 */
#include "app/app_config.hpp"

namespace delva::app {

// Each entry is a plug-in name and a command joined by '|', such as "kavon-shell|open_about". A
// command added to a plug-in needs its exact name here before these windows are granted it.
std::set<std::string> shared_window_permissions() {
    std::set<std::string> allowed;
    auto add = [&](std::string_view plugin, std::initializer_list<std::string_view> commands) {
        for (auto c : commands) allowed.insert(std::string(plugin) + "|" + std::string(c));
    };
    // The host's own interfaces: application info, events, window queries and the window
    // operations the pages use; dialogs, the opener and the process.
    add("host", {"app_name", "app_version", "app_identifier", "emit", "window_label"});
    add("host", {"window_close", "window_destroy", "window_set_focus", "window_set_size", "window_set_theme",
                 "window_set_title", "window_show", "window_start_dragging", "window_toggle_maximize"});
    add("host", {"dialog_message", "dialog_open", "dialog_save"});
    add("host", {"opener_open"});
    add("host", {"process_exit", "process_restart"});
    add("http", {"fetch", "fetch_send", "fetch_read_body", "fetch_cancel", "fetch_cancel_body"});
    add("kavon-shell", {"open_about", "open_settings", "open_third_party_notices", "system_look"});
    add("updater", {"check", "download", "install", "download_and_install"});
    return allowed;
}

host::Permissions window_permissions() {
    host::Permissions p;
    auto shared = shared_window_permissions();
    p.allowed["main"] = shared;
    p.allowed["settings"] = shared;
    p.allowed["about"] = shared;
    // The notices page is listed with an empty set, so it gets none of the shared commands.
    p.allowed["notices"] = {};
    return p;
}

std::string update_endpoint(std::string_view server) {
    // An empty result tells app_config to leave the endpoint list empty.
    if (server.empty()) return {};
    while (!server.empty() && server.back() == '/') server.remove_suffix(1);
    // Trailing slashes are gone by now, so "host//" and "host" give the same endpoint.
    return std::string(server) + std::string(kUpdatePath);
}

std::string https_origin(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    // The scheme is compared as written, in lower case; anything else gives an empty origin.
    if (url.substr(0, scheme.size()) != scheme) return {};
    std::string_view rest = url.substr(scheme.size());
    // Ends at the first '/', '?' or '#', or takes everything when there is none. A port stays:
    // "host:8443/api?x" gives "host:8443".
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // User information before an '@' is not part of an origin, so such an address is refused
    // whole.
    if (authority.empty() || authority.find('@') != std::string_view::npos) return {};
    return std::string(scheme) + std::string(authority);
}

const AppConfig& app_config() {
    // Built by the first call and constant afterwards; C++ guarantees a single initialisation even
    // when threads arrive together.
    static const AppConfig config = [] {
        AppConfig c;
        c.product.name = "Kavon Delva";
        c.product.version = DELVA_VERSION;
        c.product.identifier = "pt.tarlo.kavon.delva";
        c.main_window.label = "main";
        c.main_window.route = "/";
        c.main_window.title = "Kavon Delva";
        c.main_window.width = 1200;
        c.main_window.height = 800;
        c.main_window.min_width = 900;
        c.main_window.min_height = 600;
        if (auto endpoint = update_endpoint(DELVA_UPDATE_ENDPOINT); !endpoint.empty()) {
            c.updater.endpoints.push_back(endpoint);
        }
        c.updater.public_key = DELVA_UPDATE_PUBKEY;
        c.service_url = DELVA_SERVICE_URL;
        // Reads service_url, so it has to follow the line that sets it.
        c.web_request_origin = https_origin(c.service_url);
        c.permissions = window_permissions();
        return c;
    }();
    return config;
}

host::HostConfig host_config(std::vector<std::string> argv) {
    const AppConfig& app = app_config();
    host::HostConfig config;
    config.app = app.product;
    config.windows = {app.main_window};
    config.permissions = app.permissions;
    config.argv = std::move(argv);
    return config;
}

}  // namespace delva::app

#pragma once

// The application configuration, compiled in: the product, the main window, the updater, the
// permissions of each window. The build settings DELVA_UPDATE_ENDPOINT, DELVA_UPDATE_PUBKEY,
// DELVA_SERVICE_URL and DELVA_TELEMETRY_KEY are empty unless a build sets them, which keeps
// updates and usage statistics off.

#include <string>
#include <string_view>
#include <vector>

#include "host/core/host.hpp"

namespace delva::app {

struct UpdaterSettings {
    // The update server's address followed by the endpoint path; empty when no server is set.
    std::vector<std::string> endpoints;
    std::string public_key;  // minisign public key file, Base64
    std::string installer_mode = "passive";
};

struct AppConfig {
    host::AppInfo product;
    std::string package_name = "delva";
    std::string package_description = "Kavon Delva — Archicad Library Defaults Editor";
    host::WindowSpec main_window;
    UpdaterSettings updater;
    // Base URL of the maker's service, and the one origin (https only) that the front end's
    // web requests may reach; both empty when the build sets no service.
    std::string service_url;
    std::string web_request_origin;
    host::Permissions permissions;
};

inline constexpr std::string_view kUpdatePath = "/api/delva/v1/update/{{target}}/{{arch}}/{{current_version}}";

const AppConfig& app_config();

// The plug-in commands that "main", "settings" and "about" may call, as "plugin|command"
// entries (the host's own calls under "host|…"); "notices" may call none.
std::set<std::string> shared_window_permissions();
host::Permissions window_permissions();

// The update endpoint for a server address ("" when there is none).
std::string update_endpoint(std::string_view server);
// "https://host[:port]" of an https URL; "" for anything else.
std::string https_origin(std::string_view url);

// What the host is built from; `argv` is kept for restarts.
host::HostConfig host_config(std::vector<std::string> argv = {});

}  // namespace delva::app

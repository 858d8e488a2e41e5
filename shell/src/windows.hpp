#pragma once

// The shell's three windows: About, Settings ("Options") and the third-party notices. Each
// exists at most once: opening it again brings the same window back.

#include <optional>
#include <string>

#include "host/core/host.hpp"

namespace delva::shell {

// What the Settings window is asked to show: a pane ("general", "updates"; none keeps the
// page's choice) and whether to start an update check at once.
struct SettingsIntent {
    std::optional<std::string> pane;
    bool check = false;
    bool operator==(const SettingsIntent&) const = default;
};

inline constexpr std::string_view kSettingsIntentEvent = "kavon:settings-intent";
inline constexpr std::string_view kNoticesAsset = "third-party-notices.html";

// {"pane":…,"check":…}
std::string write_settings_intent(const SettingsIntent& intent);
// The start-up script of a new Settings window: the intent as a window global, written so
// that no "<", U+2028 or U+2029 of a pane name can end the script or the line.
std::string settings_init_script(const SettingsIntent& intent);

// What the three windows share: centred, not minimisable, without the menu bar, titled in the
// shell's language.
host::WindowSpec shell_window_spec(host::Host& host, std::string label, std::string route, std::string_view title_key,
                                   int width, int height);

// The windows as they are created (hidden About and Settings, which their pages show).
host::WindowSpec about_window_spec(host::Host& host);
host::WindowSpec settings_window_spec(host::Host& host, const SettingsIntent& intent);
host::WindowSpec notices_window_spec(host::Host& host);

Status open_about_window(host::Host& host);
Status open_settings_window(host::Host& host, const SettingsIntent& intent);
Status open_notices_window(host::Host& host);

}  // namespace delva::shell

#pragma once

// The window shell: what a product of the family hands it (ShellConfig), the language its
// windows and menus speak, its bilingual texts, and the plug-in "kavon-shell" that joins it to
// the host (its states, its four commands, the key filter of the web views and the closing of
// its own windows once the last application window went). Speaks only to host/core.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/host.hpp"

namespace delva::shell {

inline constexpr std::string_view kPluginName = "kavon-shell";
inline constexpr std::string_view kMenuLog = "kavon_shell::menu";
inline constexpr std::string_view kAccelLog = "kavon_shell::accel";

struct ShellConfig {
    std::string app_name;
    std::string version;
    std::string description_pt;
    std::string description_en;
    std::string website;
    std::optional<std::string> app_slug;
    double settings_width = 580.0;
    bool show_third_party = false;
    bool show_update_items = true;
};

// The four texts copied, the rest the shell's defaults.
ShellConfig new_shell_config(std::string app_name, std::string version, std::string description_pt,
                             std::string description_en);

// The language of the shell's windows and texts; empty until the first menu build, which
// reads as Portuguese.
class ShellLanguage {
public:
    std::string get() const {
        std::lock_guard lock(mutex_);
        return code_;
    }
    void set(std::string code) {
        std::lock_guard lock(mutex_);
        code_ = std::move(code);
    }

private:
    mutable std::mutex mutex_;
    std::string code_;
};

struct ShellPrefs {
    std::string locale = "pt";
    std::string theme = "system";
};
ShellPrefs default_shell_prefs();

// A copy of the managed configuration; without one, the family's fallback ("Kavon", "0.0.0").
ShellConfig read_shell_config(host::Host& host);
// "pt" when the language is not managed or not set yet.
std::string read_shell_language(host::Host& host);

// The shell's text of `key` in `language` ("en" exactly for English, Portuguese otherwise),
// "{app}" replaced by `title` and then "{year}" by the current UTC year; "?" for an unknown key.
std::string translate(std::string_view language, std::string_view key, std::string_view title);

// The shell's own windows: "settings", "about", "notices".
inline constexpr std::string_view kShellWindowLabels[] = {"settings", "about", "notices"};
bool is_shell_window(std::string_view label);

// Adds the plug-in: registers ShellConfig, ShellLanguage and AcceleratorRegistry (each only
// when none of its type is managed yet, so an earlier one stays in force), the commands
// "open_about", "open_settings", "open_third_party_notices" and "system_look", the key filter
// of the web views and the listener that destroys the shell's windows when no application
// window is left.
void add_shell_plugin(host::Host& host, ShellConfig config);

// The answer of "system_look" on this platform.
inline constexpr std::string_view kSystemLook = R"({"accent":null,"reduceTransparency":true})";

}  // namespace delva::shell

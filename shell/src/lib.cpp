/*
 * Joins the shell to the host and answers the questions the other shell code asks about
 * configuration, language and window labels. add_shell_plugin manages the shared states first,
 * then installs the command handler, the key filter and the window listener, which look those
 * states up through the host. A command passes from the handler to one of the open functions
 * inside a spawned job, and the job's Status becomes the reply. The readers fall back to fixed
 * values, so they also work before the plug-in is added.
 */
#include "lib.hpp"

#include <fmt/core.h>

#include <memory>

#include "accel.hpp"
#include "host/core/call_args.hpp"
#include "windows.hpp"

namespace delva::shell {
namespace {

constexpr std::string_view kMakerSite = "https://tarlo.pt";

template <class T>
void manage_if_absent(host::Host& host, std::shared_ptr<T> state) {
    // A state of this type managed before the plug-in stays in force; ours is dropped.
    (void)host.manage(std::move(state));
}

// Reads both arguments or stops at the first one that fails, whose error becomes the reply of
// "open_settings".
Result<SettingsIntent> read_intent(const host::Invocation& inv) {
    host::CallArgs args(inv);
    SettingsIntent intent;
    DELVA_TRY(intent.pane, args.opt_string("pane"));
    DELVA_TRY(intent.check, args.flag("check"));
    return intent;
}

host::CallReply answer_of(const Status& s) { return s ? host::CallReply::success("null") : host::CallReply::failure_text(s.error()); }

bool shell_invoke_handler(host::Host& host, host::Invocation& inv) {
    const std::string& name = inv.command;
    // Keeps what follows the first '|': "kavon-shell|open_about" gives "open_about". Without a
    // '|', find returns npos and npos + 1 wraps to 0, so the whole name is kept.
    std::string_view command = std::string_view(name).substr(name.find('|') + 1);
    if (command == "system_look") {
        inv.resolver.resolve(host::CallReply::success(std::string(kSystemLook)));
        return true;
    }
    std::function<Status()> open;
    if (command == "open_about") {
        open = [&host] { return open_about_window(host); };
    } else if (command == "open_third_party_notices") {
        open = [&host] { return open_notices_window(host); };
    } else if (command == "open_settings") {
        // A wrong argument is refused before any window is touched.
        auto intent = read_intent(inv);
        if (!intent) {
            inv.resolver.resolve(host::CallReply::failure_text(intent.error()));
            return true;
        }
        open = [&host, intent = *intent] { return open_settings_window(host, intent); };
    } else {
        return false;
    }
    // The job owns the action and its copy of the resolver, so nothing in it refers to inv after
    // this handler has returned. The host is held by reference and must outlive the job.
    host.spawn([open = std::move(open), resolver = inv.resolver]() mutable { resolver.resolve(answer_of(open())); });
    return true;
}

// Once the last application window went, the shell's windows would keep the process alive
// with nothing to serve: they go too, destroyed (no close request reaches their pages).
void close_shell_windows(host::Host& host, const std::string& destroyed) {
    // The end of a shell window never starts a sweep, which also keeps the destroy calls below
    // from setting off another one.
    if (is_shell_window(destroyed)) return;
    auto labels = host.window_labels();
    for (const auto& label : labels) {
        // The destroyed window may still be in the list, so its label is passed over. When "main"
        // goes while "settings" and "about" are open, no application label remains and both are
        // destroyed; with a second application window open, nothing happens.
        if (label != destroyed && !is_shell_window(label)) return;
    }
    for (const auto& label : labels) {
        if (is_shell_window(label)) (void)host.destroy_window(label);
    }
}

}  // namespace

ShellConfig new_shell_config(std::string app_name, std::string version, std::string description_pt,
                             std::string description_en) {
    ShellConfig c;
    c.app_name = std::move(app_name);
    c.version = std::move(version);
    c.description_pt = std::move(description_pt);
    c.description_en = std::move(description_en);
    c.website = std::string(kMakerSite);
    return c;
}

ShellPrefs default_shell_prefs() { return ShellPrefs{}; }

ShellConfig read_shell_config(host::Host& host) {
    if (auto config = host.state<ShellConfig>()) return *config;
    return new_shell_config("Kavon", "0.0.0", "", "");
}

std::string read_shell_language(host::Host& host) {
    auto language = host.state<ShellLanguage>();
    if (!language) return "pt";
    std::string code = language->get();
    return code.empty() ? "pt" : code;
}

bool is_shell_window(std::string_view label) {
    for (std::string_view shell_label : kShellWindowLabels) {
        if (label == shell_label) return true;
    }
    return false;
}

void add_shell_plugin(host::Host& host, ShellConfig config) {
    manage_if_absent(host, std::make_shared<ShellConfig>(std::move(config)));
    manage_if_absent(host, std::make_shared<ShellLanguage>());
    manage_if_absent(host, std::make_shared<AcceleratorRegistry>());
    host.add_plugin(std::string(kPluginName), [&host](host::Invocation& inv) { return shell_invoke_handler(host, inv); });
    host.set_key_filter([&host](const std::string& window, const host::KeyPress& key) {
        return on_accelerator_key(host, window, key);
    });
    host.add_window_destroyed_listener(close_shell_windows);
}

}  // namespace delva::shell

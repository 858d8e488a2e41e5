#pragma once

// A started in-process host with the window shell's plug-in, as the application adds it, and
// a menu handler that records the ids it is given.

#include <mutex>
#include <string>
#include <vector>


#include "shell/src/accel.hpp"
#include "shell/src/lib.hpp"
#include "host/testing/test_host.hpp"

namespace delva::test {

inline host::HostConfig shell_host_config() {
    host::HostConfig config = host::testing::TestHost::default_config();
    for (std::string label : {"main", "settings", "about"}) {
        for (std::string command : {"open_about", "open_settings", "open_third_party_notices", "system_look"}) {
            config.permissions.allowed[label].insert("kavon-shell|" + command);
        }
    }
    return config;
}

inline shell::ShellConfig delva_shell_config() {
    shell::ShellConfig config = shell::new_shell_config("Kavon Delva", "4.2.0", "Editor", "Editor");
    config.settings_width = 640.0;
    config.show_third_party = true;
    return config;
}

class ShellHost {
public:
    explicit ShellHost(bool with_handler = true, shell::ShellConfig config = delva_shell_config()) : host_(shell_host_config()) {
        shell::add_shell_plugin(host_, std::move(config));
        if (with_handler) {
            shell::register_menu_handler(host_, [this](host::Host&, const std::string& id) {
                std::lock_guard lock(mutex_);
                dispatched_.push_back(id);
            });
        }
        started_ = host_.start();
    }

    host::testing::TestHost& host() { return host_; }
    const Status& started() const { return started_; }

    // The ids the menu handler saw, once every task queued on the loop so far has run.
    std::vector<std::string> dispatched() {
        host_.wait_idle();
        std::lock_guard lock(mutex_);
        return dispatched_;
    }

private:
    host::testing::TestHost host_;
    Status started_;
    std::mutex mutex_;
    std::vector<std::string> dispatched_;
};

}  // namespace delva::test

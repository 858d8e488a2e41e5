#pragma once

// The program's own options. They always take the "--name=value" form, so that no option
// value is ever mistaken for a launch file. Other options (GTK's, unknown ones) are ignored.

#include <string>
#include <vector>

#include "util/result.hpp"

namespace delva::app {

struct Options {
    bool web = false;          // --web or --web=PORT: the loopback backend
    int port = 0;              // 0: any free port
    bool test_hooks = false;   // --test-hooks
    bool test_automation = false;  // --test-automation: the desktop window driven by WebDriver
};

// Fails on a malformed value ("--web=abc", a port above 65535).
Result<Options> parse_options(const std::vector<std::string>& args);

}  // namespace delva::app

/*
 * Turns the argument list into an Options record, ignoring whatever it does not recognise and
 * failing only on a malformed port.
 */
#include "app/options.hpp"

#include <fmt/core.h>

#include <charconv>

namespace delva::app {

Result<Options> parse_options(const std::vector<std::string>& args) {
    Options o;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--web") {
            o.web = true;
        } else if (a.rfind("--web=", 0) == 0) {
            std::string_view value = std::string_view(a).substr(6);
            int port = -1;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
            // from_chars stops at the first character that is not a digit, so "80x" gives 80 with
            // `end` short of the text's end and is refused. A number too large for int shows in
            // `ec`.
            if (value.empty() || ec != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535) {
                return fail(fmt::format("invalid port in {}: expected a number from 0 to 65535", a));
            }
            o.web = true;
            o.port = port;
        } else if (a == "--test-hooks") {
            o.test_hooks = true;
        } else if (a == "--test-automation") {
            o.test_automation = true;
        }
    }
    return o;
}

}  // namespace delva::app

/*
 * Picks the launch files out of the argument list, either one at a time through a caller-held
 * cursor or all at once.
 */
#include "app/launch_files.hpp"

namespace delva::app {

std::optional<std::string> next_launch_file(const std::vector<std::string>& args, std::size_t& cursor) {
    // For {"delva", "--web=0", "a.xml"} and cursor 0 this returns "a.xml" and leaves the cursor at
    // 3.
    if (cursor == 0) cursor = 1;
    while (cursor < args.size()) {
        const std::string& arg = args[cursor++];
        if (!arg.empty() && arg.front() == '-') continue;
        return arg;
    }
    return std::nullopt;
}

std::vector<std::string> launch_files(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    std::size_t cursor = 0;
    while (auto file = next_launch_file(args, cursor)) out.push_back(std::move(*file));
    return out;
}

}  // namespace delva::app

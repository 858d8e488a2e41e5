/*
 * Builds the two-language text of the fatal-error box and wraps the earlier fatal hook in one that
 * calls it first and may then show the box.
 */
#include "fatal_box.hpp"

#include <cstdlib>
#include <thread>

#include "lib.hpp"

namespace delva::shell {

std::string fatal_box_body(const std::string& title, const std::string& message) {
    std::string body = translate("pt", "fatal.body", title) + "\n\n" + translate("en", "fatal.body", title);
    if (!message.empty()) body += "\n\n" + message;
    return body;
}

FatalText fatal_box_hook(std::string title, FatalText previous, MessageBox show) {
    const std::thread::id main_thread = std::this_thread::get_id();
    return [title = std::move(title), previous = std::move(previous), show = std::move(show),
            main_thread](const std::string& text) {
        if (previous) previous(text);
        // The id was taken when the hook was made, so fatal_box_hook has to be called on the main
        // thread.
        if (std::this_thread::get_id() != main_thread || !show) return;
        const char* smoke = std::getenv("DELVA_SMOKE");
        if (smoke != nullptr && *smoke != '\0') return;
        show(title, fatal_box_body(title, text));
    };
}

}  // namespace delva::shell

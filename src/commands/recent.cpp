/*
 * Answers the recent-projects commands from the stored list without touching the application
 * state; a failure in that list becomes the command's error, and a removal replies with the list
 * it got back.
 */
#include "commands/recent.hpp"

#include "state/recent_projects.hpp"

namespace delva::commands {

void register_recent_commands(CommandTable& table) {
    table.add("get_recent_projects", [](CommandCall&) -> CommandResult {
        DELVA_TRY(auto list, load_recent_projects());
        return reply(list);
    });

    table.add("remove_recent_project", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(auto path, call.path("path"));
        DELVA_TRY(auto list, remove_recent_project(path));
        return reply(list);
    });

    table.add("clear_recent_projects", [](CommandCall&) -> CommandResult {
        DELVA_TRY_VOID(clear_recent_projects());
        return reply_null();
    });
}

}  // namespace delva::commands

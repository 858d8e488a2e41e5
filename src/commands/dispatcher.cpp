/*
 * Routes a call by name to a registered command body and runs it, either at once or on a worker.
 * The table is filled once from the register functions and then only read, so lookups need no
 * lock. An unknown name returns false before the invocation is moved; after a match the call
 * belongs to this code until its frame has run.
 */
#include "commands/dispatcher.hpp"

#include <memory>

#include "state/pending_open_files.hpp"
#include "commands/attributes.hpp"
#include "commands/defaults.hpp"
#include "commands/export.hpp"
#include "commands/favorites.hpp"
#include "commands/frontend_log.hpp"
#include "commands/history.hpp"
#include "commands/mappings.hpp"
#include "commands/project.hpp"
#include "commands/properties.hpp"
#include "commands/recent.hpp"
#include "commands/revision.hpp"
#include "commands/search.hpp"
#include "commands/validation.hpp"

namespace delva::commands {
namespace {

CommandTable build_command_table() {
    CommandTable table;
    register_open_files_commands(table);
    register_project_commands(table);
    register_menu_commands(table);
    register_history_commands(table);
    register_recent_commands(table);
    register_frontend_log_commands(table);
    register_attribute_commands(table);
    register_defaults_commands(table);
    register_property_commands(table);
    register_mapping_commands(table);
    register_search_commands(table);
    register_favorite_commands(table);
    register_export_commands(table);
    register_validation_commands(table);
    register_revision_commands(table);
    return table;
}

}  // namespace

const CommandTable& command_table() {
    // A static local is initialised once even when several threads arrive together, and it lives
    // until the program ends, so pointers to its entries stay valid for running tasks.
    static const CommandTable table = build_command_table();
    return table;
}

bool dispatch_command(host::Host& host, host::Invocation& inv) { return dispatch_command(host, inv, command_table()); }

// A table passed in here must outlive every task started from it, because the task keeps a pointer
// to the entry's body, not a copy.
bool dispatch_command(host::Host& host, host::Invocation& inv, const CommandTable& table) {
    const CommandTable::Entry* entry = table.find(inv.command);
    if (entry == nullptr) return false;
    if (entry->sync) {
        run_frame(host, inv, entry->body);
        return true;
    }
    // The loop only hands the call over; reading, parsing and writing happen on a worker.
    auto call = std::make_shared<host::Invocation>(std::move(inv));
    // The shared pointer keeps the invocation alive after this function returns; host is held by
    // reference and must outlive the task.
    host.spawn([&host, call, body = &entry->body] { run_frame(host, *call, *body); });
    return true;
}

host::CommandHandler command_handler(host::Host& host) {
    return [&host](host::Invocation& inv) { return dispatch_command(host, inv); };
}

void register_open_files_commands(CommandTable& table) {
    table.add_sync("take_open_files", [](CommandCall& call) -> CommandResult {
        auto& pending = call.state<PendingOpenFiles>("pending");
        return paths_json(pending.take());
    });
}

}  // namespace delva::commands

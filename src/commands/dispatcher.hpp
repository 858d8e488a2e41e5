#pragma once

// The application's command dispatcher: matches a page's call against the registered
// commands and runs its frame, at once on the event loop for take_open_files and as a task on
// the host's workers for every other command. A name that is not registered is left to the
// host, which rejects it with "Command {} not found".
//
// A command family adds itself with one register function, called from
// build_command_table() in dispatcher.cpp:
//
//   // commands/history.hpp
//   void register_history_commands(CommandTable& table);

#include "commands/command_frame.hpp"

namespace delva::commands {

// Every command of the application, built on first use.
const CommandTable& command_table();

// The host's command handler: true when the name is an application command (the dispatcher
// then owns the invocation and answers it), false otherwise (the invocation is untouched).
bool dispatch_command(host::Host& host, host::Invocation& inv);
bool dispatch_command(host::Host& host, host::Invocation& inv, const CommandTable& table);

// The handler to give host::Host::set_command_handler.
host::CommandHandler command_handler(host::Host& host);

// take_open_files: the launch files in PendingOpenFiles, taken once.
void register_open_files_commands(CommandTable& table);

}  // namespace delva::commands

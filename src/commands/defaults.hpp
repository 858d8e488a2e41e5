#pragma once

// The saved original defaults: the original attribute file with its pen-set choice, kept in
// the per-user folder as "original_defaults.json" so that every new project can start with
// it. The state keeps no copy: the default exists only as that file.

#include <filesystem>
#include <optional>
#include <string>

#include "commands/command_frame.hpp"
#include "commands/defaults_records.hpp"
#include "models/answers.hpp"
#include "util/result.hpp"

namespace delva {

struct AppState;

// "$HOME/.delva/original_defaults.json"; USERPROFILE in place of HOME when HOME is not set,
// empty or not valid UTF-8. None when neither gives a folder.
std::optional<std::filesystem::path> original_defaults_path();

// None when the file does not exist, and also (with a warning logged) when it is not a valid
// OriginalDefaults or its attribute file breaks what every stored file must hold: such a file
// is as good as none, and the user is offered to save a new one. Failure: "Erro ao ler a
// predefinição: {}".
Result<std::optional<OriginalDefaults>, std::string> load_original_defaults_file(const std::filesystem::path& path);

OriginalDefaultsInfo original_defaults_info(const OriginalDefaults& defaults);

// The bodies of the four commands.
Result<OriginalDefaultsInfo, std::string> save_original_defaults(AppState& state);
Result<std::optional<OriginalDefaultsInfo>, std::string> get_original_defaults();
// Installs the saved file as the original side. An automatic load into a clean project
// leaves it clean; the original attributes path is not touched.
Result<std::optional<ImportReport>, std::string> load_original_defaults(AppState& state, bool automatic);
Status clear_original_defaults();

}  // namespace delva

namespace delva::commands {

// save_original_defaults, get_original_defaults, load_original_defaults,
// clear_original_defaults.
void register_defaults_commands(CommandTable& table);

}  // namespace delva::commands

#pragma once

// The saved original defaults: the original attribute file with its pen-set choice, kept in
// the per-user folder as "original_defaults.json" (written compact) so that every new project
// can start with it. The state keeps no copy: the default exists only as that file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "models/import_report.hpp"
#include "models/json_record.hpp"
#include "models/original_defaults_info.hpp"
#include "parsers/attribute_file.hpp"
#include "state/part.hpp"
#include "util/result.hpp"

namespace delva {

struct AppState;

struct OriginalDefaults {
    std::string source_name;  // file name of the original attribute file
    std::string saved_at;     // UTC, RFC 3339
    std::optional<std::uint32_t> pen_table;
    AttributeFile file;       // every raw text emptied

    bool operator==(const OriginalDefaults&) const = default;
};


// "$HOME/.delva/original_defaults.json"; USERPROFILE in place of HOME when HOME is not set,
// empty or not valid UTF-8. None when neither gives a folder.
std::optional<std::filesystem::path> original_defaults_path();

// None when the file does not exist, and also (with a warning logged) when it is not a valid
// OriginalDefaults or its attribute file breaks what every stored file must hold: such a file
// is as good as none, and the user is offered to save a new one. Failure: "Erro ao ler a
// predefinição: {}".
Result<std::optional<OriginalDefaults>, std::string> load_original_defaults_file(const std::filesystem::path& path);

OriginalDefaultsInfo original_defaults_info(const OriginalDefaults& defaults);

// Saves the original side's file as the default. Reads the state and writes the file; the
// state does not change.
Result<OriginalDefaultsInfo, std::string> save_original_defaults(const AppState& state);
Result<std::optional<OriginalDefaultsInfo>, std::string> get_original_defaults();
// The saved default read and checked, nothing else touched; none when there is none.
Result<std::optional<OriginalDefaults>, std::string> read_original_defaults();
// Installs a read default as the original side. An automatic load into a clean project
// leaves it clean; the original attributes path is not touched.
ImportReport install_original_defaults(AppState& state, Mutation& m, OriginalDefaults defaults, bool automatic);
Status clear_original_defaults();

}  // namespace delva

template <>
struct delva::json::RecordInfo<delva::OriginalDefaults> {
    static constexpr std::string_view name = "OriginalDefaults";
    static constexpr auto members = std::make_tuple(
        field("sourceName", &OriginalDefaults::source_name),
        field("savedAt", &OriginalDefaults::saved_at),
        optional("penTable", &OriginalDefaults::pen_table),
        field("file", &OriginalDefaults::file));
};

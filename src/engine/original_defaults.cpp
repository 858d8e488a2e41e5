#include "engine/original_defaults.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "engine/attribute_load.hpp"
#include "host/core/log.hpp"
#include "models/json.hpp"
#include "state/app_state.hpp"
#include "state/history.hpp"
#include "util/files.hpp"
#include "util/time.hpp"

namespace delva {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "delva_lib::commands::defaults";
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// An environment variable that names a folder: set, not empty and valid UTF-8. An empty HOME
// would put the per-user folder in whatever the current folder happens to be.
std::optional<std::string> folder_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::string text(value);
    if (!json::is_valid_utf8(text)) return std::nullopt;
    return text;
}

// The last component of a path ("b.xml" of "/a/b.xml", "a" of "/a/"), empty when it has
// none ("/", "..", "").
std::string last_component(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view part = path.substr(start, slash - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = slash + 1;
    }
    if (parts.empty() || parts.back() == "..") return {};
    return json::repair_utf8(parts.back());
}

}  // namespace

std::optional<fs::path> original_defaults_path() {
    std::optional<std::string> home = folder_variable("HOME");
    if (!home) home = folder_variable("USERPROFILE");
    if (!home) return std::nullopt;
    return fs::path(*home) / ".delva" / "original_defaults.json";
}

Result<std::optional<OriginalDefaults>, std::string> load_original_defaults_file(const fs::path& path) {
    if (!files::path_exists(path)) return std::optional<OriginalDefaults>();
    // A pipe or a device in its place would block or never end; no saved default comes near
    // the size limit of an attribute file.
    auto text = files::read_regular_file(path, kMaxAttributeFileBytes);
    if (!text.ok()) return fail(fmt::format("Erro ao ler a predefinição: {}", text.error()));
    if (!json::is_valid_utf8(*text)) return fail(fmt::format("Erro ao ler a predefinição: {}", kNotUtf8));

    auto record = json::from_text<OriginalDefaults>(*text);
    if (!record.ok()) {
        log::warn(kLogTarget, "Predefinição de atributos originais ilegível: {}", record.error().to_string());
        return std::optional<OriginalDefaults>();
    }
    // A hand-edited file may repeat an index or hold a pen the reader would have refused; the
    // lists and the export rely on neither happening.
    if (Status valid = validate_attribute_file(record->file); !valid.ok()) {
        log::warn(kLogTarget, "Predefinição de atributos originais ilegível: {}", valid.error());
        return std::optional<OriginalDefaults>();
    }
    return std::optional<OriginalDefaults>(std::move(record).value());
}

OriginalDefaultsInfo original_defaults_info(const OriginalDefaults& d) {
    return {d.source_name, d.saved_at, d.file.pen_tables.size(), d.file.attributes.size()};
}

Result<OriginalDefaultsInfo, std::string> save_original_defaults(const AppState& s) {
    const std::optional<fs::path> path = original_defaults_path();
    if (!path) return fail("Pasta pessoal não encontrada");

    // The file, its path and its pen table as one moment, so a load running meanwhile cannot
    // pair one file with another's selection.
    auto [file, pen_table, source_path] = read_together(s.original_side.file, s.original_side.pen_table,
                                                        s.original_side.path);
    if (!file) return fail("Carregue primeiro o XML dos atributos originais");

    OriginalDefaults record;
    record.source_name = source_path ? last_component(*source_path) : std::string();
    record.saved_at = now_rfc3339();
    if (pen_table) record.pen_table = *pen_table;
    record.file = attribute_file_without_raw(*file);

    const fs::path folder = path->parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(fmt::format("Erro ao criar {}: {}", json::repair_utf8(folder.string()),
                                    files::system_error_text(ec.value())));

    const std::string bytes = json::to_compact(record);
    if (auto written = files::write_file_atomic(*path, bytes); !written.ok()) {
        return fail(fmt::format("Erro ao gravar a predefinição: {}", written.error().message));
    }
    log::info(kLogTarget, "Atributos originais guardados como predefinição: {}", record.source_name);
    return original_defaults_info(record);
}

Result<std::optional<OriginalDefaultsInfo>, std::string> get_original_defaults() {
    const std::optional<fs::path> path = original_defaults_path();
    if (!path) return std::optional<OriginalDefaultsInfo>();
    DELVA_TRY(std::optional<OriginalDefaults> record, load_original_defaults_file(*path));
    if (!record) return std::optional<OriginalDefaultsInfo>();
    return std::optional<OriginalDefaultsInfo>(original_defaults_info(*record));
}

Result<std::optional<OriginalDefaults>, std::string> read_original_defaults() {
    const std::optional<fs::path> path = original_defaults_path();
    if (!path) return std::optional<OriginalDefaults>();
    return load_original_defaults_file(*path);
}

ImportReport install_original_defaults(AppState& s, Mutation& m, OriginalDefaults record, bool automatic) {
    auto file = std::make_shared<const AttributeFile>(std::move(record.file));
    const bool was_unsaved = is_dirty(s);
    s.original_side.pen_table.set(m, record.pen_table ? std::make_shared<const std::uint32_t>(*record.pen_table)
                                                 : Part<std::uint32_t>::Ptr());
    std::vector<Attribute> rows = install_attribute_file(s, m, std::move(file), AttributeSide::Original);
    ImportReport report = post_load_report(s, m, std::move(rows), AttributeSide::Original);
    // The id this load produced: only that state counts as the clean start of the project.
    const StateId loaded = current_state_id(s);
    regenerate_type_mappings_after_load(s, m);
    if (automatic && !was_unsaved) mark_saved_if_current(s, m, loaded);
    return report;
}

Status clear_original_defaults() {
    const std::optional<fs::path> path = original_defaults_path();
    if (!path || !files::path_exists(*path)) return {};
    if (::unlink(path->c_str()) != 0) {
        return fail(fmt::format("Erro ao apagar a predefinição: {}", files::system_error_text(errno)));
    }
    return {};
}

}  // namespace delva


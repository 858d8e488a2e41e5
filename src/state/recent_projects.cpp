/*
 * Keeps the list of recently opened projects as a JSON array of paths on disk. Loading, adding and
 * removing follow one path: lock, locate the file, read and parse it, change the list in memory,
 * then replace the file atomically where something changed. Nothing is cached between calls, so
 * the file is the only copy. Paths that no longer exist are filtered from the answers but not from
 * the file.
 */
#include "state/recent_projects.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "models/json.hpp"
#include "util/files.hpp"

namespace delva {

namespace {

// Held across the whole read, change and write, or two adds could each start from the same old
// list and lose one entry. It is not recursive: the public operations lock it, so none may call
// another.
std::mutex g_recent_mutex;

// Ten paths, each escaped at worst six times over, stay far below this. A larger file (or one
// that is no regular file: a pipe would hold the list's mutex for good) is a read failure.
constexpr std::uint64_t kMaxListFileBytes = std::uint64_t{1} << 20;

Result<std::string, std::string> read_list_text(const std::filesystem::path& file) {
    return files::read_regular_file(file, kMaxListFileBytes);
}

// Merges a failed read and malformed JSON into none, for a caller that treats both alike.
std::optional<std::vector<std::string>> read_list_file(const std::filesystem::path& file) {
    auto text = read_list_text(file);
    if (!text.ok()) return std::nullopt;
    return parse_recent_projects(*text);
}

std::vector<std::string> existing(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) {
        // Follows links, so a link whose target is gone is dropped too.
        if (files::path_exists(p)) out.push_back(p);
    }
    return out;
}

Status write_list(const std::filesystem::path& file, const std::vector<std::string>& paths) {
    auto r = files::write_file_atomic(file, serialize_recent_projects(paths));
    if (!r.ok()) return fail(r.error().message);
    return {};
}

}  // namespace

std::optional<std::filesystem::path> recent_projects_path() {
    const char* home = std::getenv("HOME");
    // An empty HOME would otherwise give a relative path under the working folder.
    if (!home || !*home) return std::nullopt;
    return std::filesystem::path(home) / ".delva" / "recent_projects.json";
}

std::string serialize_recent_projects(const std::vector<std::string>& paths) {
    json::Value::ArrayStorage items;
    items.reserve(paths.size());
    for (const auto& p : paths) items.push_back(json::Value::string(p));
    return json::write_pretty(json::Value::array(std::move(items)));
}

std::optional<std::vector<std::string>> parse_recent_projects(std::string_view text) {
    auto value = json::parse(text);
    if (!value.ok() || !value->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : value->as_array()) {
        // One entry of another type rejects the whole list: ["/a", 5] gives none, not "/a".
        if (!item.is_string()) return std::nullopt;
        out.push_back(item.as_string());
    }
    return out;
}

Result<std::vector<std::string>, std::string> load_recent_projects() {
    std::lock_guard lock(g_recent_mutex);
    auto file = recent_projects_path();
    if (!file || !files::path_exists(*file)) return std::vector<std::string>{};
    auto text = read_list_text(*file);
    if (!text.ok()) return fail(text.error());
    auto list = parse_recent_projects(*text);
    if (!list) return std::vector<std::string>{};
    return existing(*list);
}

void add_recent_project(const std::string& path) {
    std::lock_guard lock(g_recent_mutex);
    auto file = recent_projects_path();
    if (!file) return;
    std::error_code ec;
    // The atomic write does not create the parent folder. An error here is ignored, since the
    // write then fails and is ignored as well.
    std::filesystem::create_directories(file->parent_path(), ec);
    std::vector<std::string> list = read_list_file(*file).value_or(std::vector<std::string>{});
    // Erasing before inserting moves a known path without growing the list: adding C to A, B, C
    // gives C, A, B. A new path on a full list makes eleven, and the last one drops off.
    list.erase(std::remove(list.begin(), list.end(), path), list.end());
    list.insert(list.begin(), path);
    if (list.size() > kMaxRecentProjects) list.resize(kMaxRecentProjects);
    (void)write_list(*file, list);
}

Result<std::vector<std::string>, std::string> remove_recent_project(const std::string& path) {
    std::lock_guard lock(g_recent_mutex);
    auto file = recent_projects_path();
    if (!file || !files::path_exists(*file)) return std::vector<std::string>{};
    auto text = read_list_text(*file);
    // Returns before the write, so a list that cannot be read stays untouched, while a malformed
    // one is replaced by "[]".
    if (!text.ok()) return fail(text.error());
    std::vector<std::string> list = parse_recent_projects(*text).value_or(std::vector<std::string>{});
    list.erase(std::remove(list.begin(), list.end(), path), list.end());
    DELVA_TRY_VOID(write_list(*file, list));
    // Filtered only after writing, so a project on an unmounted drive stays listed in the file and
    // shows again later.
    return existing(list);
}

Status clear_recent_projects() {
    std::lock_guard lock(g_recent_mutex);
    auto file = recent_projects_path();
    if (!file || !files::path_exists(*file)) return {};
    // The old content is not read, so a malformed or oversized list can be cleared too.
    auto r = files::write_file_atomic(*file, "[]");
    if (!r.ok()) return fail(r.error().message);
    return {};
}

}  // namespace delva

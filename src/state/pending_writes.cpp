/*
 * Turns the recent-projects path into the folder for write records and opens one record there per
 * save, with null standing for both no folder and a failed creation.
 */
#include "state/pending_writes.hpp"

#include "host/core/log.hpp"
#include "state/recent_projects.hpp"

namespace delva {

std::optional<std::filesystem::path> pending_writes_folder() {
    // Beside the recent projects, where the program keeps its settings.
    const std::optional<std::filesystem::path> recent = recent_projects_path();
    if (!recent) return std::nullopt;
    // Only the path is built here; nothing checks that the folder exists.
    return recent->parent_path() / "pending-exports";
}

std::shared_ptr<files::CommitRecord> record_for_save(std::string_view what) {
    const std::optional<std::filesystem::path> records = pending_writes_folder();
    // Returns silently, whereas a failed creation below is logged.
    if (!records) return nullptr;
    auto created = files::CommitRecord::create(*records);
    if (!created.ok()) {
        log::warn("delva_lib::state", "{} sem registo para o próximo arranque: {}", what, created.error());
        return nullptr;
    }
    return std::move(created).value();
}

}  // namespace delva

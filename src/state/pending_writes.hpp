#pragma once

// Where the user's writes keep their records while they run (files::CommitRecord): a kill, or a
// failure that could not take its temporary files away, leaves a record there, from which the
// program's next start completes an interrupted export or removes what a write left.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "util/files.hpp"

namespace delva {

// "$HOME/.delva/pending-exports" (the name it had when only exports kept records there). None
// without a HOME.
std::optional<std::filesystem::path> pending_writes_folder();

// A record for a save of the user's own file (a project, a processed export), or none without
// a HOME. A save goes on without one rather than not at all: the log says why, and a
// temporary file a kill leaves then goes at the next write of that file.
std::shared_ptr<files::CommitRecord> record_for_save(std::string_view what);

}  // namespace delva

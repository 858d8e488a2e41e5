#pragma once

// The recent-projects list: "recent_projects.json" in "$HOME/.delva", at most ten project
// paths, newest first, compared byte for byte. Without HOME there is no list.
//
// Each operation reads and writes the file whole under one process-wide mutex, and writes
// through a temporary file and a rename, so concurrent saves and opens never interleave
// their updates and a failed write never leaves a broken list.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace delva {

inline constexpr std::size_t kMaxRecentProjects = 10;

// "$HOME/.delva/recent_projects.json", or none when HOME is not set (or empty).
std::optional<std::filesystem::path> recent_projects_path();

// The listed paths that still exist, in file order. A missing or malformed file gives the
// empty list; a file that cannot be read gives the system's text.
Result<std::vector<std::string>, std::string> load_recent_projects();

// Puts the path at the head (removing it elsewhere, trimming to ten). Never fails: the
// list must never hold up a save or an open.
void add_recent_project(const std::string& path);

// Removes every entry equal to the path and answers the remaining ones that exist. A read or
// write failure gives the system's text.
Result<std::vector<std::string>, std::string> remove_recent_project(const std::string& path);

// Writes "[]" over an existing list file; never creates one.
Status clear_recent_projects();

// The list as written: indented by two spaces, one entry a line, "[]" when empty.
std::string serialize_recent_projects(const std::vector<std::string>& paths);
// Exactly one JSON array of texts, white space around it allowed; anything else is none.
std::optional<std::vector<std::string>> parse_recent_projects(std::string_view text);

}  // namespace delva

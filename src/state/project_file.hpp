#pragma once

// Project files (".delva"): a ZIP archive of JSON entries led by "manifest.json".
//
// Saving captures every saved part and the state id as one moment (pointer copies under the
// mutation mutex), lets the mutation mutex go while it serialises, compresses and writes,
// and replaces the target atomically: a failed save leaves the old project byte for byte.
// Afterwards it marks as saved the id it captured, so an edit made while the file was being
// written keeps the project unsaved.
//
// Opening reads and checks the whole archive before anything in the state changes (every
// entry's JSON, the format, the attribute files' invariants, the pen revision's checks);
// then it installs everything in one step that cannot fail.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/project_archive.hpp"
#include "state/project_manifest.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace delva {

namespace project_entry {
inline constexpr std::string_view manifest = "manifest.json";
inline constexpr std::string_view properties = "properties.json";
inline constexpr std::string_view original_attributes = "original_attributes.json";
inline constexpr std::string_view new_attributes = "new_attributes.json";
inline constexpr std::string_view type_mappings = "type_mappings.json";
inline constexpr std::string_view value_mappings = "value_mappings.json";
inline constexpr std::string_view granular_replacements = "granular_replacements.json";
inline constexpr std::string_view original_attribute_file = "original_attribute_file.json";
inline constexpr std::string_view new_attribute_file = "new_attribute_file.json";
inline constexpr std::string_view pen_revision = "pen_revision.json";
inline constexpr std::string_view attribute_revision = "attribute_revision.json";
}  // namespace project_entry

// What a save writes, captured as one moment.
struct ProjectCapture {
    StateSnapshot parts;  // the undoable parts and the state id
    std::shared_ptr<const std::string> favorites_folder_path;
    bool propagate_revision = true;
    std::uint64_t project_epoch = 0;
};

ProjectCapture capture_project(const AppState& state, const Mutation& m);

// Where a save or an open spends its time (for the benchmarks): the ZIP layer's share
// (Deflate and CRC when saving, inflating and CRC checks when opening) of the whole.
struct ProjectTimings {
    double archive_seconds = 0;
    double total_seconds = 0;
};

// The archive's bytes. `timestamp` fills "created_at" and "modified_at".
Result<std::string, std::string> build_project_archive(const ProjectCapture& capture, const StateServices& services,
                                                       const std::string& timestamp,
                                                       const project_archive::WriteOptions& options = {});

// Builds the archive of a capture and writes it atomically to `path`.
Status write_project_capture(const ProjectCapture& capture, const StateServices& services, const std::string& path,
                             ProjectTimings* timings = nullptr, const project_archive::WriteOptions& options = {});
// After a successful write: `project_path` := path and the captured id marked saved if it
// is still current, unless the project was reset meanwhile.
void finish_project_save(AppState& state, Mutation& m, const ProjectCapture& capture, const std::string& path);

// Everything a project holds, read and checked, ready to install.
struct ProjectContents {
    DelvaManifest manifest;
    std::vector<Property> properties;
    std::vector<Attribute> original_attributes;
    std::vector<Attribute> new_attributes;
    std::vector<TypeMapping> type_mappings;
    std::vector<ValueMapping> value_mappings;
    std::vector<GranularReplacement> granular_replacements;
    std::optional<AttributeFile> original_attribute_file;
    std::optional<AttributeFile> new_attribute_file;
    PenRevision pen_revision;
    AttributeRevision attribute_revision;
};

Result<ProjectContents, std::string> read_project_archive(const std::filesystem::path& path,
                                                          const StateServices& services,
                                                          ProjectTimings* timings = nullptr);
// The same from bytes in memory (the fuzz target).
Result<ProjectContents, std::string> read_project_bytes(std::string bytes, const StateServices& services);

// Replaces the whole state by a project's contents as one step: the parts the project does
// not hold are as after reset_state, the history is emptied, `project_path` becomes `path`,
// and a fresh state id is marked saved.
void install_project(AppState& state, Mutation& m, ProjectContents contents, std::string path);

// The timings of the last successful save and open of the process (for the benchmarks,
// which run them through the commands).
void remember_save_timings(const ProjectTimings& timings);
void remember_open_timings(const ProjectTimings& timings);
ProjectTimings last_save_timings();
ProjectTimings last_open_timings();

// The major number of a format version ("2.0", " 2 .1", "+2" give 2), or none.
std::optional<std::uint32_t> parse_format_major(std::string_view text);

// Whether a pen revision is stored in its own entry: not when it has no pen edits and its
// slots are the identity (empty, or exactly 1, 2, 3, … n).
bool pen_revision_is_identity(const PenRevision& revision);

}  // namespace delva

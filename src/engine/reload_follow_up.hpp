#pragma once

// Following a reloaded new attribute file: the user's revision, value mappings and granular
// replacements carried over to the numbering of the file that replaces the earlier one. The
// load runs the first step before it installs the new file and the second after its report
// exists. Until the carrying over is built, both steps carry nothing and count nothing.

#include <cstdint>
#include <map>
#include <optional>

#include "models/attribute_kind.hpp"
#include "models/import_report.hpp"
#include "parsers/attribute_file.hpp"
#include "state/app_state.hpp"

namespace delva {

// Where one attribute went on a reload of the new file, by its shown index (after the
// revision's renumbering): followed to a new shown index, or gone (none).
using RemapOutcome = std::optional<std::uint32_t>;

// Per kind, the shown indices that changed or disappeared on a reload; a kind with no
// change is absent.
using IndexRemap = std::map<AttributeKind, std::map<std::uint32_t, RemapOutcome>>;

// What the first step hands to the second.
struct ReloadFollowUp {
    std::uint64_t revision_dropped = 0;
    IndexRemap remap;
};

// First step, while the state still holds the earlier new file: carries the stored attribute
// revision over to `new_file`'s numbering and stores it.
ReloadFollowUp follow_reloaded_attribute_file(AppState& state, Mutation& m, const AttributeFile& new_file);

// Second step: makes value mappings and granular replacements follow the remap and fills the
// report's four reload counters.
void follow_index_remap(AppState& state, Mutation& m, const ReloadFollowUp& follow_up, ImportReport& report);

}  // namespace delva

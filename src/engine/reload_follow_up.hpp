#pragma once

// Following a reloaded new attribute file: the user's revision, value mappings and granular
// replacements carried over to the numbering of the file that replaces the earlier one. The
// load runs the first step before it installs the new file and the second after its report
// exists.
//
// Attributes of the earlier file are matched to the new file's by guid, then by trimmed name.
// The revision's items follow their attribute to its new file index (renumbering edits keep
// the index they give); items whose attribute is gone are dropped. Field-edit values and the
// fields of created attributes that name an attribute are in the revised numbering, so they
// follow that attribute's shown index like the mappings do. While the carried revision does
// not validate, the items the validation blames are dropped and counted, one refusal at a time.

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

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
using KindRemap = std::map<std::uint32_t, RemapOutcome>;
using IndexRemap = std::map<AttributeKind, KindRemap>;

// What the first step hands to the second.
struct ReloadFollowUp {
    std::uint64_t revision_dropped = 0;
    IndexRemap remap;
};

// The outcome for an index text (read as the mappings hold it: trimmed, one optional "+",
// decimal digits that fit 32 bits); none when the text is no index or its index did not
// change.
std::optional<RemapOutcome> lookup_index_remap(const KindRemap& remap, std::string_view text);

// First step, while the state still holds the earlier new file: carries the stored attribute
// revision over to `new_file`'s numbering and stores it.
ReloadFollowUp follow_reloaded_attribute_file(AppState& state, Mutation& m, const AttributeFile& new_file);

// Second step: makes value mappings and granular replacements follow the remap, clears the
// processing statistics when anything moved or was dropped, and fills the report's four
// reload counters.
void follow_index_remap(AppState& state, Mutation& m, const ReloadFollowUp& follow_up, ImportReport& report);

}  // namespace delva

#pragma once

// The pen revision applied to the new attribute file: every pen table shows, at each position
// of the 255-pen grid, the pen the slots name for it, renumbered to that position and with the
// user's edits of that pen.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "models/revision.hpp"
#include "parsers/attribute_file.hpp"

namespace delva {

using PensByIndex = std::unordered_map<std::uint32_t, const XmlPen*>;
using PenEditsByPen = std::unordered_map<std::uint32_t, const PenEdit*>;

// Whether the revision changes no pen: no edits, and every slot shows its own pen (an empty
// slot list included).
bool is_identity_pen_revision(const PenRevision& revision);

// The pen a revised table shows at `position` (1 to 255): the pen the slots name for it (the
// position's own pen past the end of the list), with index `position` and the values of its
// edit where the edit gives them; none when the table has no such pen.
std::optional<XmlPen> revised_pen_at(const std::vector<std::uint32_t>& slots, const PensByIndex& pens,
                                     const PenEditsByPen& edits, std::uint32_t position);

// The file with every pen table revised; attributes, header and groups as they were. The pen
// tables' raw texts still list the pens as loaded: the pen records carry the revision.
AttributeFile apply_pen_revision(const PenRevision& revision, const AttributeFile& file);

}  // namespace delva

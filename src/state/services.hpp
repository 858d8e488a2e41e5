#pragma once

// What the state and the project file need of the revision work, as hooks filled in at
// start-up. Tests fill them with small fakes; an empty hook means "nothing to check or
// change", which is what the state does until the revision work provides its functions.

#include <functional>
#include <string>

#include "engine/revision_records.hpp"
#include "parsers/attribute_file.hpp"
#include "util/result.hpp"

namespace delva {

struct StateServices {
    // The checks `set_pen_revision` makes before it stores a revision (slot count, slot
    // range and uniqueness, pen numbers, widths); the failure is the check's message.
    // Opening a project refuses a stored pen revision that fails them.
    std::function<Status(const PenRevision&)> check_pen_revision;

    // prune_attribute_revision: the revision without what touches the protected layer 1 of
    // the new attribute file. Opening a project applies it when the archive holds a new
    // attribute file.
    std::function<AttributeRevision(AttributeRevision, const AttributeFile&)> prune_attribute_revision;
};

}  // namespace delva

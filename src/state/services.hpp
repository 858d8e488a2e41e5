#pragma once

// What the state and the project file need of the revision work, as hooks filled in at
// start-up. Tests fill them with small fakes; an empty hook means "nothing to check or
// change".

#include <functional>
#include <string>

#include "models/revision.hpp"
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

// The checks a pen revision must pass before it is stored, first failure wins: no slots or
// exactly 255 of them, each slot a pen number from 1 to 255 used once, each edit's pen from
// 1 to 255 and its width (when given) a finite number not below 0. The revision commands
// store nothing that fails them, so an opened project may not bring in anything that does.
Status check_pen_revision(const PenRevision& revision);

// The services without the revision engine, which the state cannot reach: the pen checks
// above and no pruning. The application runs with application_state_services()
// (engine/attribute_revision.hpp), which adds the pruning.
StateServices default_state_services();

}  // namespace delva

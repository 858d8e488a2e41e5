#pragma once

// Where the attribute commands call into work that is built elsewhere: the revision that the
// new side's list shows, and the follow-up that carries the user's work over to a reloaded
// new attribute file. Each hook left empty does what the program does without that work:
// the new side shows its file as loaded, and a reload carries nothing and counts nothing.
//
// The hooks are process-wide, set once at start-up before the first command; tests replace
// them for their own lifetime with ScopedAttributeHooks.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "models/attribute_kind.hpp"
#include "models/import_report.hpp"
#include "parsers/attribute_file.hpp"

namespace delva {

struct AppState;
class Mutation;

// Where one attribute went on a reload of the new file, by its shown index (after the
// revision's renumbering): followed to a new shown index, or gone (none).
using RemapOutcome = std::optional<std::uint32_t>;

// Per kind, the shown indices that changed or disappeared on a reload; a kind with no
// change is absent.
using IndexRemap = std::map<AttributeKind, std::map<std::uint32_t, RemapOutcome>>;

// What the first step of the reload follow-up hands to the second.
struct ReloadFollowUp {
    std::uint64_t revision_dropped = 0;
    IndexRemap remap;
};

struct AttributeHooks {
    // The new side's file as the user sees it: the pen and attribute revisions of the state
    // applied to `file` (the stored, unrevised file). Never fails. Empty: the file itself.
    std::function<AttributeFile(const AppState&, const AttributeFile&)> apply_attribute_revision;

    // First step of a reload of the new side, before the newly read file is installed: carries
    // the stored attribute revision over to the new file's numbering and stores it. Empty:
    // nothing carried, nothing dropped.
    std::function<ReloadFollowUp(AppState&, Mutation&, const AttributeFile& new_file)> follow_reloaded_attribute_file;

    // Second step, after the import report exists: makes value mappings and granular
    // replacements follow the remap and fills the report's four reload counters. Empty: the
    // counters stay 0.
    std::function<void(AppState&, Mutation&, const ReloadFollowUp&, ImportReport&)> follow_index_remap;
};

// The hooks in force.
std::shared_ptr<const AttributeHooks> attribute_hooks();
void set_attribute_hooks(AttributeHooks hooks);

// The new side's file as shown: apply_attribute_revision when it is set, else `file` itself
// (no copy).
std::shared_ptr<const AttributeFile> revised_new_file(const AppState& state, std::shared_ptr<const AttributeFile> file);

// Installs hooks for a scope (tests) and puts the earlier ones back at its end.
class ScopedAttributeHooks {
public:
    explicit ScopedAttributeHooks(AttributeHooks hooks) : previous_(attribute_hooks()) {
        set_attribute_hooks(std::move(hooks));
    }
    ~ScopedAttributeHooks() { set_attribute_hooks(*previous_); }
    ScopedAttributeHooks(const ScopedAttributeHooks&) = delete;
    ScopedAttributeHooks& operator=(const ScopedAttributeHooks&) = delete;

private:
    std::shared_ptr<const AttributeHooks> previous_;
};

}  // namespace delva

#pragma once

// State ids and the record of recent revision states.
//
// Every distinct state of the project gets an id; the id of the state last saved (opened,
// reset) is remembered, and the project is clean exactly when the current id is the saved
// one. Plain edits always take a fresh id. Revision commits instead look their resulting
// state up among the states recorded since the last plain edit and take back its id when
// it is there, so moving a pen away and back leaves a saved project clean.

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "models/revision.hpp"

namespace delva {

using StateId = std::uint64_t;

// The identity of the state that revision commits touch: a hash of the value mappings' and
// the granular replacements' compact JSON, with exact copies of both revisions (the hash
// alone could collide; the copies make the comparison exact).
struct StateFingerprint {
    std::uint64_t hash = 0;
    std::vector<std::uint32_t> slots;
    std::vector<PenEdit> pen_edits;
    std::vector<AttributeEdit> edits;
    std::vector<FieldEdit> fields;
    std::vector<CreatedAttribute> created;
};

// Equal when every part is: pen widths compare as numbers (0 equals -0, NaN equals nothing),
// texts byte for byte, lists element by element in order.
bool fingerprint_eq(const StateFingerprint& a, const StateFingerprint& b);

// The generations of the four parts a fingerprint is computed from: equal generations, equal
// contents, so a fingerprint computed once serves until one of them is replaced.
struct FingerprintSource {
    std::uint64_t value_mappings = 0;
    std::uint64_t granular_replacements = 0;
    std::uint64_t pen_revision = 0;
    std::uint64_t attribute_revision = 0;

    bool operator==(const FingerprintSource&) const = default;
};

class FingerprintLog {
public:
    static constexpr std::size_t kMaxEntries = 256;

    StateId current() const { return current_; }
    StateId saved() const { return saved_; }
    StateId counter() const { return counter_; }
    const std::deque<std::pair<StateFingerprint, StateId>>& entries() const { return entries_; }

    // Empties the entries and makes a never-used id current.
    void new_state_id() {
        entries_.clear();
        current_ = ++counter_;
    }
    void clear_entries() { entries_.clear(); }
    void mark_saved() { saved_ = current_; }
    void set_saved(StateId id) { saved_ = id; }
    // A restored snapshot's id becomes current again; the entries no longer describe it.
    void restore_current(StateId id) {
        current_ = id;
        entries_.clear();
    }

    // Adds (fingerprint, id) unless an equal fingerprint is already recorded (that entry keeps
    // its id); beyond 256 entries the oldest goes.
    void push(StateFingerprint fingerprint, StateId id);
    std::optional<StateId> find(const StateFingerprint& fingerprint) const;

    // The commit's resulting state: its recorded id when the fingerprint is known, else a
    // fresh id recorded with it. Returns the new current id.
    StateId settle(StateFingerprint fingerprint);

    // The fingerprint the last commit reached, kept with its source: the next commit starts
    // from that state unless something replaced one of the parts since, and need not
    // serialise the mappings again.
    void keep_settled(FingerprintSource source, StateFingerprint fingerprint) {
        settled_ = std::make_pair(source, std::move(fingerprint));
    }
    const StateFingerprint* settled_for(const FingerprintSource& source) const {
        return settled_ && settled_->first == source ? &settled_->second : nullptr;
    }

private:
    std::optional<std::pair<FingerprintSource, StateFingerprint>> settled_;
    std::deque<std::pair<StateFingerprint, StateId>> entries_;
    StateId current_ = 0;
    StateId saved_ = 0;
    StateId counter_ = 0;
};

}  // namespace delva

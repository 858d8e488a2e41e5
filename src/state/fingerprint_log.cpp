#include "state/fingerprint_log.hpp"

namespace delva {

bool fingerprint_eq(const StateFingerprint& a, const StateFingerprint& b) {
    // The records' own equality compares doubles as numbers (0 == -0, NaN != NaN) and texts
    // byte for byte, which is exactly the comparison a fingerprint needs.
    return a.hash == b.hash && a.slots == b.slots && a.pen_edits == b.pen_edits && a.edits == b.edits &&
           a.fields == b.fields && a.created == b.created;
}

void FingerprintLog::push(StateFingerprint fingerprint, StateId id) {
    if (find(fingerprint)) return;
    entries_.emplace_back(std::move(fingerprint), id);
    if (entries_.size() > kMaxEntries) entries_.pop_front();
}

std::optional<StateId> FingerprintLog::find(const StateFingerprint& fingerprint) const {
    for (const auto& [fp, id] : entries_) {
        if (fingerprint_eq(fp, fingerprint)) return id;
    }
    return std::nullopt;
}

StateId FingerprintLog::settle(StateFingerprint fingerprint) {
    if (auto known = find(fingerprint)) {
        current_ = *known;
        return current_;
    }
    current_ = ++counter_;
    push(std::move(fingerprint), current_);
    return current_;
}

}  // namespace delva

#include "state/app_state.hpp"

#include <array>

#include "state/history.hpp"

namespace delva {

AppState::AppState() : AppState(default_state_services()) {}

// The table's start values, as assign() rows for install_together.
#define DELVA_ASSIGN_START(name, type, member, role, start) , assign(s.member, start)

AppState::AppState(StateServices svc) : services(std::move(svc)) {
    // No other thread sees the state yet: the start values go in without locks.
#define DELVA_SET_START(name, type, member, role, start) member.swap_locked(start);
    DELVA_STATE_PARTS(DELVA_SET_START)
#undef DELVA_SET_START
}

void reset_state(AppState& s, Mutation& m) {
    // Every start value is built before install_together takes a lock: making the default
    // type mappings draws random identifiers.
    install_together(m DELVA_STATE_PARTS(DELVA_ASSIGN_START));
    begin_other_project(s, m);
}

StateSnapshot snapshot_state(const AppState& s) {
#define DELVA_LOCK_undoable(member) &s.member.mutex(),
#define DELVA_LOCK_derived(member)
#define DELVA_LOCK_kept(member)
#define DELVA_LOCK(name, type, member, role, start) DELVA_LOCK_##role(member)
    std::array mutexes{DELVA_STATE_PARTS(DELVA_LOCK) & s.fingerprint_log.mutex};
#undef DELVA_LOCK
#undef DELVA_LOCK_undoable
#undef DELVA_LOCK_derived
#undef DELVA_LOCK_kept
    detail::OrderedLocks<std::tuple_size_v<decltype(mutexes)>, true> locks(mutexes);
    StateSnapshot snap;
#define DELVA_COPY_undoable(name, member) snap.name = s.member.value_locked();
#define DELVA_COPY_derived(name, member)
#define DELVA_COPY_kept(name, member)
#define DELVA_COPY(name, type, member, role, start) DELVA_COPY_##role(name, member)
    DELVA_STATE_PARTS(DELVA_COPY)
#undef DELVA_COPY
#undef DELVA_COPY_undoable
#undef DELVA_COPY_derived
#undef DELVA_COPY_kept
    snap.state_id = s.fingerprint_log.value.current();
    return snap;
}

void restore_snapshot(AppState& s, Mutation& m, const StateSnapshot& snap) {
#define DELVA_RESTORE_undoable(name, member, start) , assign(s.member, snap.name)
#define DELVA_RESTORE_derived(name, member, start) , assign(s.member, start)
#define DELVA_RESTORE_kept(name, member, start)
#define DELVA_RESTORE(name, type, member, role, start) DELVA_RESTORE_##role(name, member, start)
    install_together(m DELVA_STATE_PARTS(DELVA_RESTORE));
#undef DELVA_RESTORE
#undef DELVA_RESTORE_undoable
#undef DELVA_RESTORE_derived
#undef DELVA_RESTORE_kept
    bool differs = false;
    {
        std::unique_lock lock(s.fingerprint_log.mutex);
        s.fingerprint_log.value.restore_current(snap.state_id);
        differs = s.fingerprint_log.value.current() != s.fingerprint_log.value.saved();
    }
    set_dirty(s, m, differs);
}

std::shared_ptr<const MeaningIndex> meaning_index(const AppState& s) {
    Part<std::vector<Property>>::Versioned props;
    std::shared_ptr<const MeaningIndex> cached;
    {
        detail::OrderedLocks<2, true> locks({&s.properties.mutex(), &s.meaning_index_cache.mutex()});
        props = {s.properties.value_locked(), s.properties.generation_locked()};
        cached = s.meaning_index_cache.value_locked();
    }
    if (cached && cached->generation == props.generation) return cached;

    // Built with no lock held; two readers may build at once, and then the later one's
    // index simply replaces an equal one.
    auto built = std::make_shared<const MeaningIndex>(build_meaning_index(*props.value, props.generation));
    std::shared_ptr<const MeaningIndex> old;
    {
        std::shared_lock props_lock(s.properties.mutex());
        // Only cache it while it still describes the current list.
        if (s.properties.generation_locked() == props.generation) {
            auto& cache = const_cast<Part<MeaningIndex>&>(s.meaning_index_cache);
            old = cache.exchange_derived(built);
        }
    }
    return built;
}

}  // namespace delva

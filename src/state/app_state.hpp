#pragma once

// AppState: the one application state. Everything the user has loaded, mapped and edited,
// the caches derived from it, the unsaved flag and the change history.
//
// How to use it from a command (see state/part.hpp for the why):
//
//   Reading one part:      auto props = state.properties.get();      // shared_ptr<const T>
//   A side's part:         auto file = state.side(AttributeSide::New).file.get();
//   Several as one moment: auto [a, b] = read_together(state.properties, state.value_mappings);
//   Changing the state:    auto m = state.begin_mutation();           // once, at command level
//                          auto next = std::make_shared<std::vector<ValueMapping>>(*state.value_mappings.get());
//                          ... change *next ...
//                          state.value_mappings.set(m, std::move(next));
//                          mark_dirty(state, m);                      // after storing (history.hpp)
//
// Null pointers stand for "none" in the parts whose value is optional (the attribute files,
// the pen-table selections, the paths, the processing statistics, the meaning-index cache);
// every other part always holds a value.
//
// THE LOCK ORDER is the order of the table in state_parts.hpp, in which the parts are also
// declared below (LockRank comes from the table, and a test checks that the declarations
// agree). The mutation
// mutex comes before all of them. read_together and install_together sort by it by
// themselves; code that locks parts by hand must follow it.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "models/attribute.hpp"
#include "models/mapping.hpp"
#include "models/processing_stats.hpp"
#include "models/property.hpp"
#include "models/replacement.hpp"
#include "models/revision.hpp"
#include "models/search_result.hpp"
#include "parsers/attribute_file.hpp"
#include "state/derived_cache.hpp"
#include "state/fingerprint_log.hpp"
#include "state/last_search.hpp"
#include "state/meaning_index.hpp"
#include "state/part.hpp"
#include "state/services.hpp"
#include "state/state_parts.hpp"

namespace delva {

// Values the favourites matcher works out and keeps per state (engine/favorites_matcher.cpp,
// engine/revision.hpp).
struct FavoritePreviewMaps;
struct FavoriteRemapContext;

// The copy of the undoable parts (state_parts.hpp) with the state id they had. Parts are
// shared values, so a snapshot is a set of pointers: taking one copies no attribute file and
// no property list.
#define DELVA_SNAPSHOT_MEMBER_undoable(name, type) std::shared_ptr<const type> name;
#define DELVA_SNAPSHOT_MEMBER_derived(name, type)
#define DELVA_SNAPSHOT_MEMBER_kept(name, type)
#define DELVA_SNAPSHOT_MEMBER(name, type, member, role, start) DELVA_SNAPSHOT_MEMBER_##role(name, type)
struct StateSnapshot {
    DELVA_STATE_PARTS(DELVA_SNAPSHOT_MEMBER)
    StateId state_id = 0;
};
#undef DELVA_SNAPSHOT_MEMBER
#undef DELVA_SNAPSHOT_MEMBER_undoable
#undef DELVA_SNAPSHOT_MEMBER_derived
#undef DELVA_SNAPSHOT_MEMBER_kept

// The four parts of one attribute side.
struct SideParts {
    SideParts(LockRank attributes_rank, LockRank file_rank, LockRank pen_table_rank, LockRank path_rank)
        : attributes(attributes_rank), file(file_rank), pen_table(pen_table_rank), path(path_rank) {}

    Part<std::vector<Attribute>> attributes;
    Part<AttributeFile> file;     // none: no file on that side
    Part<std::uint32_t> pen_table;  // the PenTableSelection; none: no selection
    Part<std::string> path;       // the file it was loaded from
};

struct HistoryEntry {
    std::string label;  // a text key such as "history.clearAll"
    StateSnapshot snapshot;
};

// Newest entry last; at most kMaxEntries each, the oldest dropped silently.
struct HistoryStacks {
    static constexpr std::size_t kMaxEntries = 30;
    std::deque<HistoryEntry> undo;
    std::deque<HistoryEntry> redo;
};

// Called with the new value of the unsaved flag each time it flips (start-up installs the
// one that emits "dirty-changed").
using DirtyListener = std::function<void(bool)>;

struct AppState {
    // The start values; the type mappings are the six default rows. Without services given,
    // the state runs with default_state_services().
    AppState();
    explicit AppState(StateServices services);
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // Takes the mutation mutex; see state/part.hpp. Never call it while holding a part's lock
    // or another Mutation of the same state.
    Mutation begin_mutation() { return Mutation(this, mutation_mutex_); }

    // Counts resets (new project, open, clear all): lets work that let the mutation mutex go
    // for a while (a save writing its file) tell whether the project is still the same one.
    std::uint64_t project_epoch(const Mutation&) const { return project_epoch_; }
    void next_project_epoch(const Mutation&) { ++project_epoch_; }

    SideParts& side(AttributeSide which) { return which == AttributeSide::Original ? original_side : new_side; }
    const SideParts& side(AttributeSide which) const {
        return which == AttributeSide::Original ? original_side : new_side;
    }

    // --- The parts, in the lock order (each has its row in state_parts.hpp) ------------------
    SideParts original_side{LockRank::original_attributes, LockRank::original_attribute_file,
                            LockRank::original_pen_table, LockRank::original_attributes_path};
    SideParts new_side{LockRank::new_attributes, LockRank::new_attribute_file, LockRank::new_pen_table,
                       LockRank::new_attributes_path};
    Part<PenRevision> pen_revision{LockRank::pen_revision};
    Part<AttributeRevision> attribute_revision{LockRank::attribute_revision};
    Part<std::vector<Property>> properties{LockRank::properties};
    Part<MeaningIndex> meaning_index_cache{LockRank::meaning_index_cache};  // derived; see meaning_index()
    Part<std::vector<TypeMapping>> type_mappings{LockRank::type_mappings};
    Part<std::vector<ValueMapping>> value_mappings{LockRank::value_mappings};
    Part<std::vector<GranularReplacement>> granular_replacements{LockRank::granular_replacements};
    Part<std::vector<std::string>> applied_favorites{LockRank::applied_favorites};
    Part<std::string> properties_file_path{LockRank::properties_file_path};
    Part<std::string> favorites_folder_path{LockRank::favorites_folder_path};
    Part<std::string> project_path{LockRank::project_path};
    Part<bool> propagate_revision{LockRank::propagate_revision};
    Part<LastSearch> last_search{LockRank::last_search};
    Part<std::vector<SearchResult>> search_results{LockRank::search_results};
    Part<ProcessingStats> processing_stats{LockRank::processing_stats};  // none before the first processing
    // The mechanism parts: changed only through the functions of state/history.hpp.
    Guarded<HistoryStacks> history_stacks{LockRank::history_stacks};
    Guarded<FingerprintLog> fingerprint_log{LockRank::fingerprint_log};
    Guarded<DirtyListener> dirty_listener{LockRank::dirty_listener};
    Guarded<bool> dirty{LockRank::dirty, false};

    // --- Caches of the favourites matcher, kept with the values they were worked out from ---
    // (not parts: they never change what a command answers, only how soon). Emptied when
    // another project begins (begin_other_project).
    // The maps a preview resolves values through, for one moment of these two lists.
    mutable DerivedCache<FavoritePreviewMaps, std::vector<ValueMapping>, std::vector<GranularReplacement>>
        favorite_preview_maps;
    // The revision's moves that favourite values are translated through.
    mutable DerivedCache<FavoriteRemapContext, AttributeFile, AttributeRevision, PenRevision, std::vector<TypeMapping>>
        favorite_moves;

    // Services of the revision work (hooks; set before the first command).
    StateServices services;

private:
    RankedSharedMutex mutation_mutex_{LockRank::mutation};
    std::uint64_t project_epoch_ = 0;  // guarded by the mutation mutex
};

// Empties the state as for a new project: every part back to its start value (fresh default
// type mappings, propagation on, no project path), the history and the fingerprint entries
// emptied, a fresh state id marked saved (one "dirty-changed" false when it was dirty).
// Readers see the old state or the new one, never a mix.
void reset_state(AppState& state, Mutation& m);

// The undoable parts and the current state id, as one moment.
StateSnapshot snapshot_state(const AppState& state);

// Puts a snapshot back in one step: its parts, its state id (fingerprint entries emptied),
// no processing statistics, no search results, no meaning index; then the unsaved flag
// follows from the restored id. Never touches the favourites folder, the project path, the
// last search or the propagation switch.
void restore_snapshot(AppState& state, Mutation& m, const StateSnapshot& snapshot);

// The index of the current property list, built when the cached one is of another list.
std::shared_ptr<const MeaningIndex> meaning_index(const AppState& state);

}  // namespace delva

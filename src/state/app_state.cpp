#include "state/app_state.hpp"

#include "state/history.hpp"

namespace delva {

AppState::AppState() : AppState(default_state_services()) {}

AppState::AppState(StateServices svc)
    : original_attributes(LockRank::original_attributes, shared_value<std::vector<Attribute>>()),
      new_attributes(LockRank::new_attributes, shared_value<std::vector<Attribute>>()),
      original_attribute_file(LockRank::original_attribute_file),
      new_attribute_file(LockRank::new_attribute_file),
      original_pen_table(LockRank::original_pen_table),
      new_pen_table(LockRank::new_pen_table),
      pen_revision(LockRank::pen_revision, shared_value<PenRevision>()),
      attribute_revision(LockRank::attribute_revision, shared_value<AttributeRevision>()),
      properties(LockRank::properties, shared_value<std::vector<Property>>()),
      meaning_index_cache(LockRank::meaning_index_cache),
      type_mappings(LockRank::type_mappings, shared_value(default_type_mappings())),
      value_mappings(LockRank::value_mappings, shared_value<std::vector<ValueMapping>>()),
      granular_replacements(LockRank::granular_replacements, shared_value<std::vector<GranularReplacement>>()),
      applied_favorites(LockRank::applied_favorites, shared_value<std::vector<std::string>>()),
      properties_file_path(LockRank::properties_file_path),
      original_attributes_path(LockRank::original_attributes_path),
      new_attributes_path(LockRank::new_attributes_path),
      favorites_folder_path(LockRank::favorites_folder_path),
      project_path(LockRank::project_path),
      propagate_revision(LockRank::propagate_revision, shared_value(true)),
      last_search(LockRank::last_search, shared_value<LastSearch>()),
      search_results(LockRank::search_results, shared_value<std::vector<SearchResult>>()),
      processing_stats(LockRank::processing_stats),
      history_stacks(LockRank::history_stacks),
      fingerprint_log(LockRank::fingerprint_log),
      dirty_listener(LockRank::dirty_listener),
      dirty(LockRank::dirty, false),
      services(std::move(svc)) {}

void reset_state(AppState& s, Mutation& m) {
    // Built before any lock is taken: making the rows draws random identifiers.
    auto mappings = shared_value(default_type_mappings());
    install_together(m,
                     assign(s.original_attributes, shared_value<std::vector<Attribute>>()),
                     assign(s.new_attributes, shared_value<std::vector<Attribute>>()),
                     assign(s.original_attribute_file, nullptr),
                     assign(s.new_attribute_file, nullptr),
                     assign(s.original_pen_table, nullptr),
                     assign(s.new_pen_table, nullptr),
                     assign(s.pen_revision, shared_value<PenRevision>()),
                     assign(s.attribute_revision, shared_value<AttributeRevision>()),
                     assign(s.properties, shared_value<std::vector<Property>>()),
                     assign(s.meaning_index_cache, nullptr),
                     assign(s.type_mappings, std::move(mappings)),
                     assign(s.value_mappings, shared_value<std::vector<ValueMapping>>()),
                     assign(s.granular_replacements, shared_value<std::vector<GranularReplacement>>()),
                     assign(s.applied_favorites, shared_value<std::vector<std::string>>()),
                     assign(s.properties_file_path, nullptr),
                     assign(s.original_attributes_path, nullptr),
                     assign(s.new_attributes_path, nullptr),
                     assign(s.favorites_folder_path, nullptr),
                     assign(s.project_path, nullptr),
                     assign(s.propagate_revision, shared_value(true)),
                     assign(s.last_search, shared_value<LastSearch>()),
                     assign(s.search_results, shared_value<std::vector<SearchResult>>()),
                     assign(s.processing_stats, nullptr));
    begin_other_project(s, m);
}

StateSnapshot snapshot_state(const AppState& s) {
    detail::OrderedLocks<17, true> locks({
        &s.original_attributes.mutex(), &s.new_attributes.mutex(), &s.original_attribute_file.mutex(),
        &s.new_attribute_file.mutex(), &s.original_pen_table.mutex(), &s.new_pen_table.mutex(),
        &s.pen_revision.mutex(), &s.attribute_revision.mutex(), &s.properties.mutex(),
        &s.type_mappings.mutex(), &s.value_mappings.mutex(), &s.granular_replacements.mutex(),
        &s.applied_favorites.mutex(), &s.properties_file_path.mutex(), &s.original_attributes_path.mutex(),
        &s.new_attributes_path.mutex(), &s.fingerprint_log.mutex,
    });
    StateSnapshot snap;
    snap.original_attributes = s.original_attributes.value_locked();
    snap.new_attributes = s.new_attributes.value_locked();
    snap.original_attribute_file = s.original_attribute_file.value_locked();
    snap.new_attribute_file = s.new_attribute_file.value_locked();
    snap.original_pen_table = s.original_pen_table.value_locked();
    snap.new_pen_table = s.new_pen_table.value_locked();
    snap.pen_revision = s.pen_revision.value_locked();
    snap.attribute_revision = s.attribute_revision.value_locked();
    snap.properties = s.properties.value_locked();
    snap.type_mappings = s.type_mappings.value_locked();
    snap.value_mappings = s.value_mappings.value_locked();
    snap.granular_replacements = s.granular_replacements.value_locked();
    snap.applied_favorites = s.applied_favorites.value_locked();
    snap.properties_file_path = s.properties_file_path.value_locked();
    snap.original_attributes_path = s.original_attributes_path.value_locked();
    snap.new_attributes_path = s.new_attributes_path.value_locked();
    snap.state_id = s.fingerprint_log.value.current();
    return snap;
}

void restore_snapshot(AppState& s, Mutation& m, const StateSnapshot& snap) {
    install_together(m,
                     assign(s.original_attributes, snap.original_attributes),
                     assign(s.new_attributes, snap.new_attributes),
                     assign(s.original_attribute_file, snap.original_attribute_file),
                     assign(s.new_attribute_file, snap.new_attribute_file),
                     assign(s.original_pen_table, snap.original_pen_table),
                     assign(s.new_pen_table, snap.new_pen_table),
                     assign(s.pen_revision, snap.pen_revision),
                     assign(s.attribute_revision, snap.attribute_revision),
                     assign(s.properties, snap.properties),
                     assign(s.meaning_index_cache, nullptr),
                     assign(s.type_mappings, snap.type_mappings),
                     assign(s.value_mappings, snap.value_mappings),
                     assign(s.granular_replacements, snap.granular_replacements),
                     assign(s.applied_favorites, snap.applied_favorites),
                     assign(s.properties_file_path, snap.properties_file_path),
                     assign(s.original_attributes_path, snap.original_attributes_path),
                     assign(s.new_attributes_path, snap.new_attributes_path),
                     assign(s.search_results, shared_value<std::vector<SearchResult>>()),
                     assign(s.processing_stats, nullptr));
    bool differs = false;
    {
        std::unique_lock lock(s.fingerprint_log.mutex);
        s.fingerprint_log.value.restore_current(snap.state_id);
        differs = s.fingerprint_log.value.current() != s.fingerprint_log.value.saved();
    }
    set_dirty(s, m, differs);
}

MeaningIndex build_meaning_index(const std::vector<Property>& properties, std::uint64_t generation) {
    MeaningIndex index;
    index.generation = generation;
    index.positions.reserve(properties.size() * 2);
    for (std::size_t pos = 0; pos < properties.size(); ++pos) {
        const std::string& meaning = properties[pos].meaning;
        // try_emplace never overwrites: the first property that has a key keeps it.
        index.positions.try_emplace(meaning, pos);
        for (std::size_t k = meaning.find('/'); k != std::string::npos; k = meaning.find('/', k + 1)) {
            std::string_view prefix(meaning.data(), k);
            if (index.positions.find(prefix) == index.positions.end()) index.positions.emplace(prefix, pos);
        }
    }
    return index;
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

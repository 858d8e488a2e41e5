/*
 * Checks the state that the application's threads share: its start values, reset, snapshots,
 * caches and locking. A part of AppState holds a shared pointer to a constant value; get() hands
 * out that pointer, and set() swaps in another under the token from begin_mutation(). Snapshots
 * and history can therefore share values instead of copying them, and a reader keeps what it has
 * taken. Locks carry ranks and must be taken in rising order, with the mutation mutex before the
 * parts. Most tests run in strict mode, where a violation aborts, and the last one runs writers
 * and readers together.
 */
#include "state/app_state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <thread>

#include "state/history.hpp"
#include "state/state_fixtures.hpp"

namespace delva {
namespace {

// Runs a test with strict lock checking, where a violation aborts the process, and compares the
// violation count at the end as well.
class StrictLockOrder : public ::testing::Test {
protected:
    void SetUp() override {
        lock_order::set_strict(true);
        // The counter is not reset between tests, and one test below raises it on purpose, so only
        // the difference from this starting value means anything.
        violations_ = lock_order::violations();
    }
    void TearDown() override {
        EXPECT_EQ(lock_order::violations(), violations_);
        // Strict mode outlives the test object, so it is switched off again for tests that provoke
        // a violation merely to count it.
        lock_order::set_strict(false);
    }
    std::uint64_t violations_ = 0;
};

using AppStateTest = StrictLockOrder;

// The lock order is published as the order in which AppState declares its parts; the ranks
// must say the same, or the run-time check would enforce another order than the one written.
TEST_F(AppStateTest, PartsAreDeclaredInTheLockOrder) {
    AppState s;
// The two lists name the parts and mechanisms once; these macros turn an entry into its address
// and its rank, so a part added to the lists is checked here without a change to the test.
#define DELVA_PART_ROW(name, type, member, role, start) {&s.member, s.member.rank()},
#define DELVA_MECHANISM_ROW(name) {&s.name, s.name.mutex.rank()},
    std::vector<std::pair<const void*, LockRank>> parts = {
        DELVA_STATE_PARTS(DELVA_PART_ROW) DELVA_MECHANISM_PARTS(DELVA_MECHANISM_ROW)};
#undef DELVA_PART_ROW
#undef DELVA_MECHANISM_ROW
    // One rank more than there are rows, because the mutation mutex holds rank 0 and is in neither
    // list. Row 0 must therefore have rank 1, row 1 rank 2, and so on without gaps.
    ASSERT_EQ(parts.size() + 1, static_cast<std::size_t>(LockRank::count_));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(parts[i].second), i + 1) << lock_rank_name(parts[i].second);
        if (i > 0) {
            // Members declared later lie at higher addresses, so rising addresses prove the order
            // of declaration. The casts to integers give a comparison that is defined for pointers
            // to different members.
            EXPECT_LT(reinterpret_cast<std::uintptr_t>(parts[i - 1].first),
                      reinterpret_cast<std::uintptr_t>(parts[i].first))
                << lock_rank_name(parts[i].second);
        }
    }
}

// Empty takes two forms, and callers must tell them apart: lists start as a pointer to an empty
// value and can be read at once, while files, pen tables, paths and statistics start as a null
// pointer.
TEST_F(AppStateTest, StartValues) {
    AppState s;
    EXPECT_TRUE(s.original_side.attributes.get()->empty());
    EXPECT_TRUE(s.new_side.attributes.get()->empty());
    EXPECT_EQ(s.original_side.file.get(), nullptr);
    EXPECT_EQ(s.new_side.file.get(), nullptr);
    EXPECT_EQ(s.original_side.pen_table.get(), nullptr);
    EXPECT_EQ(s.new_side.pen_table.get(), nullptr);
    EXPECT_EQ(*s.pen_revision.get(), PenRevision{});
    EXPECT_EQ(*s.attribute_revision.get(), AttributeRevision{});
    EXPECT_TRUE(s.properties.get()->empty());
    // The type mappings are the one list that does not start empty.
    ASSERT_EQ(s.type_mappings.get()->size(), 6u);
    EXPECT_EQ((*s.type_mappings.get())[0].property_type, "PenColor");
    EXPECT_TRUE(s.value_mappings.get()->empty());
    EXPECT_TRUE(s.granular_replacements.get()->empty());
    EXPECT_TRUE(s.applied_favorites.get()->empty());
    EXPECT_EQ(s.project_path.get(), nullptr);
    EXPECT_EQ(s.favorites_folder_path.get(), nullptr);
    EXPECT_TRUE(*s.propagate_revision.get());
    EXPECT_EQ(*s.last_search.get(), LastSearch{});
    EXPECT_EQ(s.processing_stats.get(), nullptr);
    EXPECT_FALSE(is_dirty(s));
    EXPECT_EQ(current_state_id(s), 0u);
    EXPECT_EQ(read_history_state(s), HistoryState{});
}

TEST_F(AppStateTest, ResetEmptiesEverythingWithFreshTypeMappingIds) {
    AppState s;
    // A copy of the list, not the pointer, taken before the reset so that the old ids can be
    // compared with the new ones.
    const auto first_ids = *s.type_mappings.get();
    std::vector<bool> events;
    {
        auto m = s.begin_mutation();
        // The listener is told of changes between clean and dirty, not of single edits: the whole
        // block yields one true and, from the reset, one false.
        set_dirty_listener(s, m, [&](bool v) { events.push_back(v); });
        test::fill_project_parts(s, m);
        s.project_path.set(m, std::string("/p.delva"));
        s.processing_stats.set(m, ProcessingStats{1, 2, 3, 4});
        checkpoint(s, m, "history.clearAll");
        reset_state(s, m);
    }
    EXPECT_EQ(events, (std::vector<bool>{true, false}));
    EXPECT_FALSE(is_dirty(s));
    EXPECT_TRUE(s.properties.get()->empty());
    EXPECT_EQ(s.new_side.file.get(), nullptr);
    EXPECT_EQ(s.project_path.get(), nullptr);
    EXPECT_EQ(s.favorites_folder_path.get(), nullptr);
    EXPECT_EQ(s.processing_stats.get(), nullptr);
    EXPECT_TRUE(*s.propagate_revision.get());
    EXPECT_EQ(read_history_state(s), HistoryState{});
    const auto& ids = *s.type_mappings.get();
    ASSERT_EQ(ids.size(), 6u);
    // A reset rebuilds the default mappings: the property types return in the same order, but with
    // new ids, so an id kept from before the reset matches nothing.
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(ids[i].property_type, first_ids[i].property_type);
        EXPECT_NE(ids[i].id, first_ids[i].id);
    }
}

// Comparing raw pointers rather than contents is the point: equal pointers prove that neither
// taking nor restoring a snapshot copies a value.
TEST_F(AppStateTest, ASnapshotIsAPointerCopyThatRestoresExactlyTheCapturedParts) {
    AppState s;
    auto m = s.begin_mutation();
    test::fill_project_parts(s, m);
    const StateSnapshot snap = snapshot_state(s);
    EXPECT_EQ(snap.new_attribute_file.get(), s.new_side.file.get().get());  // shared, not copied
    EXPECT_EQ(snap.properties.get(), s.properties.get().get());
    EXPECT_EQ(snap.state_id, current_state_id(s));

    // Changes parts of three kinds before the restore: those the snapshot brings back, those it
    // leaves as they now are, and results worked out from the state, which it clears.
    s.properties.set(m, std::vector<Property>{});
    s.new_side.file.set(m, nullptr);
    s.favorites_folder_path.set(m, std::string("/elsewhere"));
    s.project_path.set(m, std::string("/p.delva"));
    s.last_search.set(m, LastSearch{"Porta", {}, SearchMode::Exact, true});
    s.propagate_revision.set(m, true);
    // One result is put in so that the later check for an empty list shows that the restore
    // cleared it.
    s.search_results.set(m, std::vector<SearchResult>{SearchResult{}});
    s.processing_stats.set(m, ProcessingStats{});
    mark_dirty(s, m);

    restore_snapshot(s, m, snap);
    EXPECT_EQ(s.properties.get().get(), snap.properties.get());
    EXPECT_EQ(s.new_side.file.get().get(), snap.new_attribute_file.get());
    // The state id returns with the contents, so undoing back to an earlier state is recognised as
    // that same state.
    EXPECT_EQ(current_state_id(s), snap.state_id);
    // What undo never touches, and what it always clears.
    EXPECT_EQ(*s.favorites_folder_path.get(), "/elsewhere");
    EXPECT_EQ(*s.project_path.get(), "/p.delva");
    EXPECT_EQ(s.last_search.get()->pattern, "Porta");
    EXPECT_TRUE(*s.propagate_revision.get());
    EXPECT_TRUE(s.search_results.get()->empty());
    EXPECT_EQ(s.processing_stats.get(), nullptr);
    EXPECT_EQ(s.meaning_index_cache.get(), nullptr);
}

TEST_F(AppStateTest, ThirtyCheckpointsShareOneCopyOfALargeAttributeFile) {
    AppState s;
    auto m = s.begin_mutation();
    AttributeFile big = test::sample_attribute_file("big");
    // 8 << 20 is 8 MiB of text; thirty real copies would take 240 MiB.
    big.attributes[1].raw = SharedText(std::string(8 << 20, 'x'));
    s.new_side.file.set(m, std::move(big));
    // Kept as a raw pointer, because a shared one would add to the use count checked below.
    const AttributeFile* loaded = s.new_side.file.get().get();
    for (int i = 0; i < 30; ++i) {
        checkpoint(s, m, "history.editMapping");
        // Replaces a different part in each round, so that the states differ while the file stays
        // the same object.
        s.value_mappings.set(m, std::vector<ValueMapping>(static_cast<std::size_t>(i)));
        mark_dirty(s, m);
    }
    EXPECT_EQ(s.new_side.file.get().use_count(), 32);  // the part, 30 snapshots, this get()
    std::lock_guard lock(s.history_stacks.mutex);
    ASSERT_EQ(s.history_stacks.value.undo.size(), 30u);
    for (const auto& e : s.history_stacks.value.undo) EXPECT_EQ(e.snapshot.new_attribute_file.get(), loaded);
}

// A value that a mutation replaces is freed only once the mutation mutex is free again.
TEST_F(AppStateTest, ReplacedValuesAreReleasedAfterTheMutationEnds) {
    AppState s;
    // A value whose destructor finds out whether the mutation mutex is free at that moment, by
    // letting a second thread try to begin a mutation.
    struct Probe {
        std::atomic<bool>* freed_while_locked;
        AppState* state;
        ~Probe() {
            // try_lock on the mutation mutex is not exposed; beginning a mutation on another
            // thread would block while it is held, so test that by timing out.
            std::atomic<bool> got{false};
            std::thread t([&] {
                auto m = state->begin_mutation();
                got = true;
            });
            // Waits up to about 200 ms in steps of 1 ms; a thread that has not got through by then
            // counts as blocked by a mutation still in progress.
            for (int i = 0; i < 200 && !got; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            freed_while_locked->store(!got);
            t.join();
        }
    };
    std::atomic<bool> freed_while_locked{true};
    // The part stands outside AppState and borrows the rank of last_search, which is above the
    // mutation mutex, so setting it inside a mutation keeps the lock order.
    Part<Probe> part(LockRank::last_search, std::make_shared<const Probe>(Probe{&freed_while_locked, &s}));
    {
        auto m = s.begin_mutation();
        // Takes the probe out of the part while the mutation is open; its destructor must wait
        // until the token's scope has closed.
        part.set(m, nullptr);
    }
    EXPECT_FALSE(freed_while_locked.load());
}

TEST_F(AppStateTest, ReadingAndInstallingTogetherTakeLocksInTheirRankOrder) {
    AppState s;
    auto m = s.begin_mutation();
    // Named against the order on purpose: the helpers sort, so no violation is counted.
    install_together(m, assign(s.project_path, std::make_shared<const std::string>("/p")),
                     assign(s.properties, std::make_shared<const std::vector<Property>>(test::sample_properties())));
    // The values come back in the order of the arguments, whatever order the locks were taken in.
    // This call, too, names the later rank first, and strict mode would abort if the helper did
    // not sort.
    auto [path, props] = read_together(s.project_path, s.properties);
    EXPECT_EQ(*path, "/p");
    EXPECT_EQ(props->size(), 4u);
}

// Strict mode must be off, or the first block would abort instead of counting. Shared locks are
// checked like exclusive ones, and the wrong order counts even though no other thread is there to
// block.
TEST(LockOrder, TakingALowerRankWhileHoldingAHigherOneIsCounted) {
    lock_order::set_strict(false);
    AppState s;
    const auto before = lock_order::violations();
    {
        std::shared_lock high(s.value_mappings.mutex());
        std::shared_lock low(s.properties.mutex());
    }
    EXPECT_EQ(lock_order::violations(), before + 1);
    {
        std::shared_lock low(s.properties.mutex());
        std::shared_lock high(s.value_mappings.mutex());
    }
    EXPECT_EQ(lock_order::violations(), before + 1);
}

// Strict mode is set inside the death statement, so it applies in the child process and the parent
// goes on without it.
TEST(LockOrderDeathTest, StrictModeAbortsOnAViolation) {
    // The "threadsafe" style runs the test binary anew for the child instead of continuing from a
    // plain fork, which matters in a program that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            lock_order::set_strict(true);
            AppState s;
            std::shared_lock part(s.properties.mutex());
            auto m = s.begin_mutation();  // the mutation mutex while holding a part: a deadlock waiting to happen
        },
        "lock order violated: taking 'mutation' while holding 'properties'");
}

using MeaningIndexTest = StrictLockOrder;

TEST_F(MeaningIndexTest, MapsMeaningsAndPrefixesToTheFirstPositionThatHasThem) {
    auto prop = [](std::string meaning) {
        Property p;
        p.meaning = std::move(meaning);
        return p;
    };
    // "Door/width" enters itself and "Door" at 0, and "Door/height" adds only itself, as "Door" is
    // taken. "a/b/" gives "a/b/", "a/b" and "a" at 2, and the empty meaning gets 3. The repeated
    // "Door/width" at 4 changes nothing. That makes 3 + 3 + 1 = 7 keys.
    MeaningIndex index = build_meaning_index({prop("Door/width"), prop("Door/height"), prop("a/b/"), prop(""),
                                              prop("Door/width")},
                                             7);
    struct Case {
        std::string key;
        std::optional<std::size_t> pos;
    } cases[] = {{"Door/width", 0}, {"Door", 0}, {"Door/height", 1}, {"a", 2}, {"a/b", 2},
                 {"a/b/", 2},       {"", 3},     {"Door/", std::nullopt},      {"Doo", std::nullopt}};
    for (auto& c : cases) EXPECT_EQ(index.find(c.key), c.pos) << c.key;
    // This 7 is the generation passed in above, and merely happens to equal the number of keys.
    EXPECT_EQ(index.generation, 7u);
    EXPECT_EQ(index.size(), 7u);
}

TEST_F(MeaningIndexTest, IsReusedUntilThePropertyListIsReplaced) {
    AppState s;
    {
        auto m = s.begin_mutation();
        s.properties.set(m, test::sample_properties());
    }
    auto first = meaning_index(s);
    auto again = meaning_index(s);
    // The same object both times: with the property list untouched, the second call builds
    // nothing.
    EXPECT_EQ(first.get(), again.get());
    EXPECT_EQ(first->find("Porta"), 0u);
    {
        auto m = s.begin_mutation();
        auto list = test::sample_properties();
        // The swap keeps the same properties and changes only their positions, which is enough to
        // make the old index wrong.
        std::swap(list[0], list[2]);
        s.properties.set(m, std::move(list));
    }
    auto rebuilt = meaning_index(s);
    EXPECT_NE(rebuilt.get(), first.get());
    EXPECT_EQ(rebuilt->find("Janela"), 0u);
    EXPECT_EQ(first->find("Porta"), 0u);  // an index kept by a user stays usable
}

// A kept value answers only for the very values it was worked out from: an equal list made
// anew is another moment.
TEST(DerivedCache, AnswersOnlyForTheValuesItWasKeptWith) {
    // The first type is the kept value; the others are the values it is worked out from, which
    // together form the key.
    DerivedCache<std::string, std::vector<Property>, std::string> cache;
    const auto list = shared_value(test::sample_properties());
    const auto name = shared_value(std::string("a"));
    EXPECT_EQ(cache.find({list, name}), nullptr);
    const auto value = shared_value(std::string("worked out"));
    // keep() returns what it displaced, which is nothing the first time.
    EXPECT_EQ(cache.keep({list, name}, value), nullptr);
    EXPECT_EQ(cache.find({list, name}), value);
    // The key compares pointers, not contents, so a list with equal properties is a miss, and so
    // is a null in place of the name.
    EXPECT_EQ(cache.find({shared_value(test::sample_properties()), name}), nullptr);
    EXPECT_EQ(cache.find({list, nullptr}), nullptr);
    EXPECT_EQ(cache.kept(), value);
    // What was kept goes back to the caller, with the values of its key.
    std::weak_ptr<const std::vector<Property>> held = list;
    // A null is allowed as part of a key. The returned pointer owns the displaced value and its
    // key, so the caller decides when they are freed, for instance after letting go of a lock.
    std::shared_ptr<const void> old = cache.keep({nullptr, name}, shared_value(std::string("other")));
    EXPECT_NE(old, nullptr);
    EXPECT_EQ(*cache.find({nullptr, name}), "other");
    EXPECT_NE(cache.clear(), nullptr);
    EXPECT_EQ(cache.kept(), nullptr);
    EXPECT_FALSE(held.expired());
    // Until this line `old` still held the cache's reference to the list; dropping it leaves the
    // test's own.
    old.reset();
    EXPECT_EQ(held.use_count(), 1);  // only `list` itself now
}

// Edits, checkpoints, undo, redo and readers all at once: nothing deadlocks, the lock order
// holds (strict mode would abort), and the history stays within its cap.
TEST_F(AppStateTest, ConcurrentCommandsKeepTheLockOrder) {
    AppState s;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                auto m = s.begin_mutation();
                // The offset by t makes the writers start on different operations, so that
                // checkpoints, undo, redo and edits mix from the first round.
                switch ((i + t) % 4) {
                    case 0: checkpoint(s, m, "history.editMapping"); break;
                    case 1: (void)undo_edit(s, m); break;
                    case 2: (void)redo_edit(s, m); break;
                    default:
                        s.properties.set(m, test::sample_properties());
                        mark_dirty(s, m);
                }
            }
        });
    }
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            // Readers take no mutation token, so they run beside the writers and are held up only
            // by the locks of the parts they read.
            while (!stop) {
                (void)snapshot_state(s);
                (void)meaning_index(s);
                (void)read_history_state(s);
                (void)is_dirty(s);
                auto [a, b, c] = read_together(s.properties_file_path, s.properties, s.value_mappings);
            }
        });
    }
    // The writers end by themselves after 300 rounds and are joined first; the readers loop until
    // `stop` is set, so joining them before that would wait for ever.
    for (int t = 0; t < 4; ++t) threads[static_cast<std::size_t>(t)].join();
    stop = true;
    for (std::size_t t = 4; t < threads.size(); ++t) threads[t].join();
    // The stacks are plain data behind their own mutex, so they are read under it. Undo and redo
    // are each capped at 30 entries.
    std::lock_guard lock(s.history_stacks.mutex);
    EXPECT_LE(s.history_stacks.value.undo.size(), 30u);
    EXPECT_LE(s.history_stacks.value.redo.size(), 30u);
}

}  // namespace
}  // namespace delva

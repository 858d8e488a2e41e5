/*
 * Exercises undo and redo, the saved or unsaved flag, and the fingerprint log of an AppState, all
 * through free functions that take the state and a Mutation. An undoable edit goes in a fixed
 * order: checkpoint stores the present state under a label, then the edit replaces the data and
 * marks the state dirty. Snapshots and remembered fingerprints both carry a state id, and getting
 * an earlier id back is what lets the project become clean again without a save. A listener
 * records changes of the flag, so tests can compare the exact sequence of events as well as the
 * final value.
 */
#include "state/history.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "state/state_fixtures.hpp"

namespace delva {
namespace {

// Only the hash is set, so two of these differ in nothing but that number.
StateFingerprint fp(std::uint64_t hash) {
    StateFingerprint f;
    f.hash = hash;
    return f;
}

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Strict mode is set through a function that takes no state, so it outlives the fixture's
        // AppState; TearDown has to switch it off again.
        lock_order::set_strict(true);
        // This mutation ends with SetUp, before the test body begins its own.
        auto m = s.begin_mutation();
        set_dirty_listener(s, m, [this](bool v) { events.push_back(v); });
    }
    void TearDown() override { lock_order::set_strict(false); }

    // A plain edit, as every editing command ends.
    void edit(Mutation& m, const std::string& meaning) {
        // Edits a copy of the list and hands the whole of it back through set, so a list read
        // earlier is not changed in place.
        auto list = *s.properties.get();
        list.push_back(Property{"id-" + meaning, meaning, "String", PropertyValue::text("v"), std::nullopt, false});
        s.properties.set(m, std::move(list));
        mark_dirty(s, m);
    }
    std::vector<std::string> meanings() const {
        std::vector<std::string> out;
        for (const auto& p : *s.properties.get()) out.push_back(p.meaning);
        return out;
    }
    static HistoryState hs(std::optional<std::string> undo, std::optional<std::string> redo) {
        return {std::move(undo), std::move(redo)};
    }

    AppState s;
    std::vector<bool> events;
};

TEST_F(HistoryTest, UndoAndRedoExchangeTheStateWithTheTopSnapshot) {
    auto m = s.begin_mutation();
    // The returned labels describe the stacks after the call: the new label on top of undo and
    // nothing to redo.
    EXPECT_EQ(checkpoint(s, m, "history.replaceValues"), hs("history.replaceValues", std::nullopt));
    edit(m, "a");
    EXPECT_TRUE(is_dirty(s));

    auto undone = undo_edit(s, m);
    ASSERT_TRUE(undone.ok());
    // The label moves across with the exchange, so redo offers the same name that undo had.
    EXPECT_EQ(*undone, hs(std::nullopt, "history.replaceValues"));
    EXPECT_TRUE(meanings().empty());
    EXPECT_FALSE(is_dirty(s));  // back at the saved (start) state

    auto redone = redo_edit(s, m);
    ASSERT_TRUE(redone.ok());
    EXPECT_EQ(*redone, hs("history.replaceValues", std::nullopt));
    EXPECT_EQ(meanings(), std::vector<std::string>{"a"});
    EXPECT_TRUE(is_dirty(s));
    // The edit, the undo and the redo give one event each; the checkpoint gives none.
    EXPECT_EQ(events, (std::vector<bool>{true, false, true}));
}

TEST_F(HistoryTest, EmptyStacksFailWithTheirTextsAndChangeNothing) {
    auto m = s.begin_mutation();
    auto undo = undo_edit(s, m);
    ASSERT_FALSE(undo.ok());
    EXPECT_EQ(undo.error(), "Nada para desfazer");
    auto redo = redo_edit(s, m);
    ASSERT_FALSE(redo.ok());
    EXPECT_EQ(redo.error(), "Nada para refazer");
    EXPECT_TRUE(events.empty());
    // A fresh state starts at id 0, so a 0 here shows that neither failed call drew a new id.
    EXPECT_EQ(current_state_id(s), 0u);
}

TEST_F(HistoryTest, ACheckpointTakesAFreshIdWithoutTouchingTheFlag) {
    auto m = s.begin_mutation();
    const StateId before = current_state_id(s);
    checkpoint(s, m, "history.clearAll");
    EXPECT_NE(current_state_id(s), before);
    EXPECT_FALSE(is_dirty(s));
    EXPECT_TRUE(events.empty());
    std::shared_lock lock(s.history_stacks.mutex);
    // The snapshot keeps the id from before the checkpoint, which is the id an undo has to bring
    // back.
    EXPECT_EQ(s.history_stacks.value.undo.back().snapshot.state_id, before);
}

TEST_F(HistoryTest, ThirtyOneCheckpointsKeepTheLastThirty) {
    auto m = s.begin_mutation();
    // Checkpoint i snapshots the state holding edits 1 to i-1. The 31st pushes out the snapshot of
    // the empty list, leaving those of checkpoints 2 to 31.
    for (int i = 1; i <= 31; ++i) {
        checkpoint(s, m, "label " + std::to_string(i));
        edit(m, std::to_string(i));
    }
    EXPECT_EQ(read_history_state(s).undo, "label 31");
    int undone = 0;
    while (undo_edit(s, m).ok()) ++undone;
    EXPECT_EQ(undone, 30);
    // The first checkpoint's snapshot is gone: the oldest state left is the one after edit 1.
    EXPECT_EQ(meanings(), std::vector<std::string>{"1"});
    // Going forward from the list with only "1", 30 redos add edits 2 to 31, so all 31 entries are
    // back.
    int redone = 0;
    while (redo_edit(s, m).ok()) ++redone;
    EXPECT_EQ(redone, 30);
    EXPECT_EQ(meanings().size(), 31u);
}

TEST_F(HistoryTest, ANewCheckpointEmptiesTheRedoStack) {
    auto m = s.begin_mutation();
    checkpoint(s, m, "a");
    edit(m, "a");
    // The undo is needed first: it puts "a" on the redo stack, so that the next checkpoint has
    // something to discard.
    ASSERT_TRUE(undo_edit(s, m).ok());
    EXPECT_EQ(read_history_state(s), hs(std::nullopt, "a"));
    EXPECT_EQ(checkpoint(s, m, "b"), hs("b", std::nullopt));
    EXPECT_EQ(redo_edit(s, m).error(), "Nada para refazer");
}

TEST_F(HistoryTest, ASaveBetweenACheckpointAndItsUndoLeavesTheUndoneStateUnsaved) {
    auto m = s.begin_mutation();
    checkpoint(s, m, "a");
    edit(m, "a");
    // The saved state is now the one after the edit, so the snapshot from before it counts as
    // unsaved although the project started there.
    mark_saved(s, m);
    EXPECT_FALSE(is_dirty(s));
    ASSERT_TRUE(undo_edit(s, m).ok());
    EXPECT_TRUE(is_dirty(s));
    ASSERT_TRUE(redo_edit(s, m).ok());
    EXPECT_FALSE(is_dirty(s));  // redone back to the saved state
    EXPECT_EQ(events, (std::vector<bool>{true, false, true, false}));
}

TEST_F(HistoryTest, MarkDirtyOnADirtyStateTakesAnIdButEmitsNothing) {
    auto m = s.begin_mutation();
    edit(m, "a");
    const StateId id = current_state_id(s);
    edit(m, "b");
    // The id must move even when the flag does not, because mark_saved_if_current detects later
    // edits by comparing ids.
    EXPECT_NE(current_state_id(s), id);
    EXPECT_EQ(events, std::vector<bool>{true});
}

TEST_F(HistoryTest, MarkSavedIfCurrentOnlyWhenNothingChangedSince) {
    auto m = s.begin_mutation();
    edit(m, "a");
    // Stands for a save that notes the id, then finishes after another edit. Edit "b" draws a new
    // id, so the late call must refuse and leave the flag set.
    const StateId captured = current_state_id(s);
    edit(m, "b");
    EXPECT_FALSE(mark_saved_if_current(s, m, captured));
    EXPECT_TRUE(is_dirty(s));
    EXPECT_TRUE(mark_saved_if_current(s, m, current_state_id(s)));
    EXPECT_FALSE(is_dirty(s));
}

TEST_F(HistoryTest, ClearHistoryEmptiesBothStacksAndTheFingerprintEntries) {
    auto m = s.begin_mutation();
    checkpoint(s, m, "a");
    edit(m, "a");
    ASSERT_TRUE(undo_edit(s, m).ok());
    checkpoint(s, m, "b");
    remember_fingerprint(s, m, fp(42));
    const StateId id = current_state_id(s);
    clear_history(s, m);
    EXPECT_EQ(read_history_state(s), HistoryState{});
    // Clearing drops what could be undone but is no edit, so the current id stays.
    EXPECT_EQ(current_state_id(s), id);
    std::shared_lock lock(s.fingerprint_log.mutex);
    EXPECT_TRUE(s.fingerprint_log.value.entries().empty());
}

// --- Revision commits and the fingerprint log -------------------------------------------------

StateFingerprint pens(std::initializer_list<std::uint32_t> swapped) {
    StateFingerprint f;
    f.hash = 99;
    f.slots = swapped;
    return f;
}

TEST_F(HistoryTest, ARevisionCommitBackToTheSavedStateMakesTheProjectCleanAgain) {
    auto m = s.begin_mutation();
    mark_saved(s, m);
    // Pens 3 and 7 exchanged, then exchanged back.
    remember_fingerprint(s, m, pens({}));
    // Each commit remembers the fingerprint from before the change, then settles on the one after
    // it. This one is unknown, so it gets a fresh id and the project turns dirty.
    settle_dirty_by_fingerprint(s, m, pens({7, 3}));
    EXPECT_TRUE(is_dirty(s));
    remember_fingerprint(s, m, pens({7, 3}));
    // The empty swap was remembered under the saved id, so settling on it brings that id back and
    // the flag clears.
    settle_dirty_by_fingerprint(s, m, pens({}));
    EXPECT_FALSE(is_dirty(s));
    EXPECT_EQ(events, (std::vector<bool>{true, false}));
}

TEST_F(HistoryTest, APlainEditBetweenCommitsKeepsTheProjectUnsaved) {
    auto m = s.begin_mutation();
    remember_fingerprint(s, m, pens({}));
    settle_dirty_by_fingerprint(s, m, pens({7, 3}));
    edit(m, "mapping edited");
    remember_fingerprint(s, m, pens({7, 3}));
    settle_dirty_by_fingerprint(s, m, pens({}));
    // The pens are back where they began, but the fingerprint does not show the edited property.
    // The entry remembered before the edit must therefore not lead back to the saved id.
    EXPECT_TRUE(is_dirty(s));
}

TEST_F(HistoryTest, TwoCommitsReachingTheSameStateGetTheSameId) {
    auto m = s.begin_mutation();
    remember_fingerprint(s, m, pens({}));
    settle_dirty_by_fingerprint(s, m, pens({2, 1}));
    const StateId first = current_state_id(s);
    remember_fingerprint(s, m, pens({2, 1}));
    settle_dirty_by_fingerprint(s, m, pens({5, 4}));
    remember_fingerprint(s, m, pens({5, 4}));
    // The swap {2, 1} was remembered under the first commit's id, so arriving from {5, 4} finds
    // that id instead of drawing a third.
    settle_dirty_by_fingerprint(s, m, pens({2, 1}));
    EXPECT_EQ(current_state_id(s), first);
}

TEST(FingerprintLog, KeepsAtMost256DistinctEntriesDroppingTheOldest) {
    FingerprintLog log;
    // Fingerprint i gets id i + 100. The 257th push drops fingerprint 0, so the oldest left is 1
    // with id 101.
    for (std::uint64_t i = 0; i < 257; ++i) log.push(fp(i), i + 100);
    EXPECT_EQ(log.entries().size(), 256u);
    EXPECT_FALSE(log.find(fp(0)));
    EXPECT_EQ(log.find(fp(1)), 101u);
    log.push(fp(1), 5);  // already there: keeps its id
    EXPECT_EQ(log.find(fp(1)), 101u);
    EXPECT_EQ(log.entries().size(), 256u);
}

TEST(FingerprintLog, SettleReusesAKnownIdOrTakesAFreshOne) {
    FingerprintLog log;
    log.new_state_id();  // current 1
    log.push(fp(7), log.current());
    EXPECT_EQ(log.settle(fp(8)), 2u);
    EXPECT_EQ(log.settle(fp(7)), 1u);
    // Returning to id 1 leaves the counter at 2, so the next unknown fingerprint gets 3 and id 2
    // is not handed out twice.
    EXPECT_EQ(log.counter(), 2u);
    EXPECT_EQ(log.settle(fp(9)), 3u);
}

TEST(FingerprintEquality, ComparesWidthsAsNumbersAndEverythingElseExactly) {
    StateFingerprint a = fp(1);
    a.pen_edits = {PenEdit{1, 2, 0.0, std::nullopt, std::nullopt}};
    StateFingerprint b = a;
    // Negative zero equals zero as a number though its bits differ, so a bytewise comparison would
    // fail here.
    b.pen_edits[0].width = -0.0;
    EXPECT_TRUE(fingerprint_eq(a, b));
    b.pen_edits[0].width = std::nan("");
    StateFingerprint c = b;
    EXPECT_FALSE(fingerprint_eq(b, c));  // NaN equals nothing, not even itself
    StateFingerprint d = a;
    // The hash is still equal, so only a comparison of the lists themselves can tell these two
    // apart.
    d.created = {CreatedAttribute{AttributeKind::Fills, "x", 1, 2, "n", "g", {}}};
    EXPECT_FALSE(fingerprint_eq(a, d));
    StateFingerprint e = a;
    e.hash = 2;
    EXPECT_FALSE(fingerprint_eq(a, e));
}

}  // namespace
}  // namespace delva

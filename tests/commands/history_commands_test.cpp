/*
 * Exercises checkpoints, undo and redo through the commands, together with the unsaved flag and
 * the events that announce its flips. A checkpoint is taken before an edit and carries a label;
 * undo moves that label to the redo side and redo moves it back. The unsaved flag follows whether
 * the present state is the saved one, so undo and redo can clear it as well as set it. Some state,
 * such as the folder, the project path and the search settings, stays outside the history.
 */
#include <gtest/gtest.h>

#include "commands/state_commands_fixture.hpp"

namespace delva {
namespace {

using HistoryCommands = test::StateCommandsTest;

TEST_F(HistoryCommands, CheckpointEditUndoRedoThroughTheBridge) {
    EXPECT_EQ(ok("get_history_state"), R"({"undo":null,"redo":null})");
    EXPECT_EQ(ok("checkpoint", R"({"label":"history.clearAll"})"), R"({"undo":"history.clearAll","redo":null})");
    EXPECT_EQ(ok("has_unsaved_changes"), "false");  // a checkpoint alone changes nothing visible
    ok("test_edit", R"({"meaning":"Porta/largura"})");
    EXPECT_EQ(ok("has_unsaved_changes"), "true");

    EXPECT_EQ(ok("undo_edit"), R"({"undo":null,"redo":"history.clearAll"})");
    EXPECT_TRUE(state().properties.get()->empty());
    EXPECT_EQ(ok("has_unsaved_changes"), "false");

    EXPECT_EQ(ok("redo_edit"), R"({"undo":"history.clearAll","redo":null})");
    EXPECT_EQ(state().properties.get()->size(), 1u);
    EXPECT_EQ(ok("has_unsaved_changes"), "true");
    // Three flips: the edit sets the flag, the undo returns to the clean start, and the redo
    // brings the edit back.
    EXPECT_EQ(dirty_events(), (std::vector<std::string>{"true", "false", "true"}));
}

TEST_F(HistoryCommands, EmptyStacksAnswerTheirTextsAndEmitNothing) {
    EXPECT_EQ(refused("undo_edit"), R"("Nada para desfazer")");
    EXPECT_EQ(refused("redo_edit"), R"("Nada para refazer")");
    EXPECT_TRUE(dirty_events().empty());
    EXPECT_EQ(refused("checkpoint"), R"("command checkpoint missing required key label")");
    // Searching backwards from position 0 can match just at the start, so this compares the
    // beginning of the answer and leaves the rest open.
    EXPECT_EQ(refused("checkpoint", R"({"label":null})").rfind(R"("invalid args `label` for command `checkpoint`)", 0),
              0u);
}

TEST_F(HistoryCommands, TheStacksKeepThirtyEntries) {
    // One checkpoint more than the stack holds. The first, l1, is pushed out, so thirty undos
    // succeed and the last one hands back l2; the edit made after l1 can no longer be undone.
    for (int i = 1; i <= 31; ++i) {
        ok("checkpoint", R"({"label":"l)" + std::to_string(i) + R"("})");
        ok("test_edit", R"({"meaning":")" + std::to_string(i) + R"("})");
    }
    int undone = 0;
    std::string last;
    for (;;) {
        // Calls without expecting success, because the loop ends at the undo that is refused.
        auto a = app_.call("undo_edit");
        if (!a.ok) break;
        last = a.json;
        ++undone;
    }
    EXPECT_EQ(undone, 30);
    EXPECT_EQ(last, R"({"undo":null,"redo":"l2"})");
}

TEST_F(HistoryCommands, TheUnsavedFlagFollowsEditsUndoRedoAndSaveWithOneEventPerFlip) {
    const auto p = in_home("h.delva");
    ok("checkpoint", R"({"label":"history.editMapping"})");
    ok("test_edit", R"({"meaning":"a"})");   // dirty: true
    ok("test_edit", R"({"meaning":"b"})");   // still dirty: no event
    ok("save_project_as", path_arg(p));      // false
    ok("checkpoint", R"({"label":"history.replaceValues"})");  // no event
    ok("test_edit", R"({"meaning":"c"})");   // true
    ok("undo_edit");                         // back at the saved state: false
    ok("undo_edit");                         // before the first edit: true
    ok("redo_edit");                         // the saved state again: false
    ok("redo_edit");                         // true
    EXPECT_EQ(dirty_events(), (std::vector<std::string>{"true", "false", "true", "false", "true", "false", "true"}));
    // The events are addressed to the window named main, whichever command caused the flip.
    for (const auto& e : app_.host().events_named("dirty-changed")) EXPECT_EQ(e.window, "main");
}

TEST_F(HistoryCommands, UndoNeverTouchesTheFolderThePathTheSearchOrThePropagation) {
    ok("checkpoint", R"({"label":"history.applyFavorites"})");
    {
        // The mutation lives in this block so that it has ended before the next command runs.
        AppState& s = state();
        auto m = s.begin_mutation();
        s.favorites_folder_path.set(m, std::string("/fav"));
        s.last_search.set(m, LastSearch{"x", {"String"}, SearchMode::Regex, true});
        s.propagate_revision.set(m, false);
        s.search_results.set(m, std::vector<SearchResult>(2));
        s.processing_stats.set(m, ProcessingStats{1, 1, 1, 1});
        mark_dirty(s, m);
    }
    // Saving after the checkpoint gives the project its path, which shows that the undo does not
    // take the path back to none.
    ok("save_project_as", path_arg(in_home("u.delva")));
    ok("undo_edit");
    EXPECT_EQ(*state().favorites_folder_path.get(), "/fav");
    EXPECT_EQ(ok("get_project_path"), quoted(in_home("u.delva")));
    EXPECT_EQ(state().last_search.get()->pattern, "x");
    EXPECT_FALSE(*state().propagate_revision.get());
    // Results and statistics are dropped by the undo, while the search that produced them is kept.
    EXPECT_TRUE(state().search_results.get()->empty());
    EXPECT_EQ(state().processing_stats.get(), nullptr);
}

}  // namespace
}  // namespace delva

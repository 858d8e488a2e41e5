/*
 * Checks how a project is saved, opened, renewed and refused, from command down to archive bytes.
 * A save turns the state into a ZIP of JSON entries and puts it in place through a temporary file;
 * opening reads the entries back and replaces the state once they have been accepted. The helpers
 * at the top take such an archive apart and build altered ones, which feed the failure cases.
 * Observed is taken before a command that must fail and compared afterwards. Later tests cover
 * interrupted writes, special files, stale temporary files and limits on memory and compression.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <regex>

#include "commands/state_commands_fixture.hpp"
#include "models/json.hpp"
#include "state/project_archive.hpp"
#include "state/project_file.hpp"
#include "state/temp_folder.hpp"
#include "state/zip_bytes.hpp"
#include "util/files.hpp"
#include "util/resident_memory.hpp"
#include "util/test_process.hpp"
#include "util/uuid.hpp"

namespace delva {
namespace {

namespace fs = std::filesystem;
using project_archive::ArchiveReader;
using project_archive::ArchiveWriter;
using test::slurp;

using Entries = std::vector<std::pair<std::string, std::string>>;

// Keeps the order in which the archive holds its entries; tests rely on it when they take the
// manifest as entry 0. An archive that does not open fails the test and gives an empty list, so
// callers that index into the result check its size or know the file is good.
Entries entries_of(const fs::path& archive) {
    auto r = ArchiveReader::open(archive);
    EXPECT_TRUE(r.ok());
    Entries out;
    if (!r.ok()) return out;
    for (const auto& name : r->entry_names()) out.emplace_back(name, r->read_text(name).value());
    return out;
}

// Uses the program's own writer, so an altered archive differs from a saved one in its entries
// alone. The assertions leave just this function when they fail; the caller goes on.
void write_entries(const fs::path& archive, const Entries& entries) {
    auto w = ArchiveWriter::create();
    ASSERT_TRUE(w.ok());
    for (const auto& [name, text] : entries) ASSERT_TRUE(w->add(name, text).ok());
    auto bytes = w->finish();
    ASSERT_TRUE(bytes.ok());
    test::spit(archive, *bytes);
}

// Works on its own copy, so the caller's entries stay whole for the next variant. A name that is
// not there changes nothing.
Entries without(Entries e, const std::string& name) {
    std::erase_if(e, [&](const auto& p) { return p.first == name; });
    return e;
}

// An entry that exists is changed where it stands, which keeps the order of the archive; a new one
// goes to the end.
Entries with(Entries e, const std::string& name, const std::string& text) {
    for (auto& p : e) {
        if (p.first == name) {
            p.second = text;
            return e;
        }
    }
    e.emplace_back(name, text);
    return e;
}

// Changes the first occurrence alone. A text that is not found fails the test, since the variant
// would otherwise equal the original and prove nothing.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Everything a failed command must leave as it was, compared by identity where it can be:
// the very same shared values, not merely equal ones.
struct Observed {
    // Holding the shared values also keeps them alive, so a new value cannot turn up at the same
    // address and pass for the old one.
    StateSnapshot snap;
    std::shared_ptr<const std::string> project_path;
    std::shared_ptr<const std::string> favorites;
    std::shared_ptr<const bool> propagate;
    bool dirty = false;
    HistoryState history;
    // The recent projects as the bytes on disk, so a failed command that rewrote the list would be
    // noticed as well.
    std::string recent;

    static Observed of(AppState& s, const fs::path& home) {
        // The values are matched to the members by position, so a new member needs its value at
        // the same place here.
        return {snapshot_state(s),     s.project_path.get(), s.favorites_folder_path.get(), s.propagate_revision.get(),
                is_dirty(s),           read_history_state(s), slurp(home / ".delva" / "recent_projects.json")};
    }
    // Takes a second observation and compares the parts one by one without stopping, so a failure
    // shows everything the command touched. Setting a part again to an equal value counts as a
    // change, because the pointers differ.
    void expect_same(AppState& s, const fs::path& home) const {
        Observed now = of(s, home);
        EXPECT_EQ(now.snap.properties, snap.properties);
        EXPECT_EQ(now.snap.new_attribute_file, snap.new_attribute_file);
        EXPECT_EQ(now.snap.original_attribute_file, snap.original_attribute_file);
        EXPECT_EQ(now.snap.type_mappings, snap.type_mappings);
        EXPECT_EQ(now.snap.value_mappings, snap.value_mappings);
        EXPECT_EQ(now.snap.granular_replacements, snap.granular_replacements);
        EXPECT_EQ(now.snap.pen_revision, snap.pen_revision);
        EXPECT_EQ(now.snap.attribute_revision, snap.attribute_revision);
        EXPECT_EQ(now.snap.state_id, snap.state_id);
        EXPECT_EQ(now.project_path, project_path);
        EXPECT_EQ(now.favorites, favorites);
        EXPECT_EQ(now.propagate, propagate);
        EXPECT_EQ(now.dirty, dirty);
        EXPECT_EQ(now.history, history);
        EXPECT_EQ(now.recent, recent);
    }
};

using ProjectCommands = test::StateCommandsTest;

// Leaves without running destructors or exit handlers, so nothing gets to remove the temporary
// file. The status 0 tells the parent that the chosen point was reached; a save that runs past it
// ends in a failed test instead.
void end_the_process(const fs::path&) { ::_exit(0); }

// A save of the project to DELVA_TEST_SAVE_TARGET in a process of its own, started by the test
// below, ended as a kill would end it: "made" once its temporary file is made, "written" once
// that is written whole and flushed, before its rename.
TEST_F(ProjectCommands, DISABLED_ASaveKilledMidway) {
    const char* target = std::getenv("DELVA_TEST_SAVE_TARGET");
    if (target == nullptr) GTEST_SKIP() << "run by AKilledSaveLeavesNoTemporaryFileOnceTheProgramStartsAgain";
    ::setenv("HOME", std::getenv("DELVA_TEST_SAVE_HOME"), 1);  // the records are the user's
    // The two hooks stop the same save at different moments, so the file left behind is either
    // just created or complete.
    if (std::string_view(std::getenv("DELVA_TEST_SAVE_AT")) == "made") {
        files::testing::on_temporary_made(end_the_process);
    } else {
        files::testing::on_file_commit(end_the_process);
    }
    (void)ok("save_project_as", path_arg(target));
    ADD_FAILURE() << "the save did not reach the point where it is killed";
}

// A save killed at any moment leaves the project as it was, and its temporary file beside it
// only until the program starts again.
TEST_F(ProjectCommands, AKilledSaveLeavesNoTemporaryFileOnceTheProgramStartsAgain) {
    for (const std::string at : {"made", "written"}) {
        SCOPED_TRACE("killed once its temporary file is " + at);
        // The project gets a folder apart from home, so a listing of it shows the project and the
        // leftover file and nothing else.
        test::TempFolder dir;
        const fs::path project = dir / "p.delva";
        // This first save gives the killed one an older file to leave untouched.
        ok("save_project_as", path_arg(project));
        const std::string saved = slurp(project);
        test::TestProcess killed("ProjectCommands.DISABLED_ASaveKilledMidway",
                                 {"DELVA_TEST_SAVE_TARGET=" + project.string(), "DELVA_TEST_SAVE_AT=" + at,
                                  "DELVA_TEST_SAVE_HOME=" + home().string()});
        ASSERT_TRUE(killed.started());
        ASSERT_TRUE(killed.succeeded()) << "the save did not reach the point where it is killed";
        EXPECT_EQ(test::names_in(dir.path()).size(), 2u) << "the killed save's temporary file";

        {
            // A second program on the same home finds what the killed one recorded there; its
            // start is what removes the leftover file. The block ends it before the folder is
            // listed.
            test::TestApp::Options options;
            options.home = home();
            test::TestApp again(options);
            ASSERT_TRUE(again.start_status().ok());
        }
        EXPECT_EQ(test::names_in(dir.path()), std::vector<std::string>{"p.delva"});
        EXPECT_EQ(slurp(project), saved);
        // What was recorded about the unfinished write must go along with the file itself.
        EXPECT_TRUE(test::names_in(home() / ".delva" / "pending-exports").empty());
    }
}

TEST_F(ProjectCommands, AFreshStateAnswers) {
    EXPECT_EQ(ok("has_unsaved_changes"), "false");
    EXPECT_EQ(ok("get_project_path"), "null");
    EXPECT_EQ(ok("get_import_paths"),
              R"({"originalAttributes":null,"newAttributes":null,"properties":null,"favoritesFolder":null})");
    EXPECT_EQ(ok("get_history_state"), R"({"undo":null,"redo":null})");
    EXPECT_EQ(ok("get_recent_projects"), "[]");
}

TEST_F(ProjectCommands, ClearAllDataOnACleanStateEmitsNothingAndRenewsTheTypeMappings) {
    // A copy, since the command replaces the mappings and the old identifiers are needed for the
    // comparison. The six defaults come back with new identifiers.
    auto before = *state().type_mappings.get();
    EXPECT_EQ(ok("clear_all_data"), "null");
    EXPECT_TRUE(dirty_events().empty());
    auto after = *state().type_mappings.get();
    ASSERT_EQ(after.size(), 6u);
    EXPECT_NE(after[0].id, before[0].id);
}

TEST_F(ProjectCommands, ClearAllDataAfterEditsCleansTheFlagAndTheHistory) {
    ok("checkpoint", R"({"label":"history.clearAll"})");
    ok("test_fill");
    ok("checkpoint", R"({"label":"history.clearAll"})");
    // Undoing the second checkpoint returns to the filled state, which is still unsaved, so no
    // event is sent. It leaves one label on each side of the history, and the command below has to
    // clear both.
    ASSERT_TRUE(app_.call("undo_edit").ok);
    EXPECT_EQ(ok("clear_all_data"), "null");
    EXPECT_EQ(dirty_events(), (std::vector<std::string>{"true", "false"}));
    EXPECT_EQ(ok("get_history_state"), R"({"undo":null,"redo":null})");
    EXPECT_EQ(ok("has_unsaved_changes"), "false");
    EXPECT_TRUE(*state().propagate_revision.get());
    EXPECT_EQ(ok("get_import_paths"),
              R"({"originalAttributes":null,"newAttributes":null,"properties":null,"favoritesFolder":null})");
}

TEST_F(ProjectCommands, ImportPathsAnswerTheFourPathsInTheirOrder) {
    ok("test_fill");
    EXPECT_EQ(ok("get_import_paths"),
              R"({"originalAttributes":"/in/original.xml","newAttributes":"/in/novo.xml",)"
              R"("properties":"/in/propriedades.json","favoritesFolder":"/fav"})");
}

TEST_F(ProjectCommands, SaveWithoutAPathBeforeAnyProjectFailsAndWritesNothing) {
    // An absent path and a null one mean the same: save to the project's own file, which does not
    // exist yet.
    for (const char* args : {R"({"path":null})", "{}"}) {
        EXPECT_EQ(refused("save_project", args), R"("Nenhum ficheiro de projecto definido. Use Guardar Como.")");
    }
    ok("new_project");
    EXPECT_EQ(refused("save_project", "{}"), R"("Nenhum ficheiro de projecto definido. Use Guardar Como.")");
    // Even the program's folder is not created by the refused saves.
    EXPECT_FALSE(fs::exists(home() / ".delva"));
    // The answer is a JSON string, so its text begins at position 1, after the quote.
    EXPECT_EQ(refused("save_project", R"({"path":3})").find("invalid args `path` for command `save_project`"), 1u);
    EXPECT_EQ(refused("save_project_as", "{}"), R"("command save_project_as missing required key path")");
}

TEST_F(ProjectCommands, APathThatNamesNoFileFailsToCreateAndChangesNothing) {
    ok("test_edit", R"({"meaning":"x"})");
    const Observed before = Observed::of(state(), home());
    // An empty path, an existing folder, and a folder that does not exist. The trailing slash
    // rules out a file name, and the last one must not be created on the way.
    for (const std::string& path : {std::string(), home().string() + "/", in_home("new").string() + "/"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(refused("save_project_as", R"({"path":")" + path + "\"}").rfind("\"Erro ao criar ficheiro: ", 0), 0u);
        before.expect_same(state(), home());
    }
    EXPECT_FALSE(fs::exists(in_home("new")));
}

TEST_F(ProjectCommands, AFreshSaveWritesExactlySevenEntries) {
    const fs::path p = in_home("fresh.delva");
    EXPECT_EQ(ok("save_project_as", path_arg(p)), "null");

    const std::string bytes = slurp(p);
    auto listed = test::list_zip(bytes);
    std::vector<std::string> names;
    for (const auto& e : listed) {
        names.push_back(e.name);
        // Method 8 is deflate, and bit 0 of the flags would mark the entry as encrypted.
        EXPECT_EQ(e.method, 8) << e.name;
        EXPECT_EQ(e.flags & 1, 0) << e.name;
        EXPECT_EQ(e.dos_time, 0) << e.name;
        // The date packs the years since 1980, the month and the day: 0x21 is 33, or month 1 times
        // 32 plus day 1 in year 0. With a time of 0, this is the earliest moment the format can
        // hold, so the entries carry no real time.
        EXPECT_EQ(e.dos_date, 0x21) << e.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"manifest.json", "properties.json", "original_attributes.json",
                                               "new_attributes.json", "type_mappings.json", "value_mappings.json",
                                               "granular_replacements.json"}));

    auto e = entries_of(p);
    // Must stop the test here when it fails, because the lines below index into the entries.
    ASSERT_EQ(e.size(), 7u);
    EXPECT_EQ(e[1].second, "{\n  \"items\": []\n}");
    EXPECT_EQ(e[2].second, "{\n  \"items\": []\n}");
    EXPECT_EQ(e[3].second, "{\n  \"items\": []\n}");
    EXPECT_EQ(e[5].second, "{\n  \"items\": []\n}");
    // The replacements are stored as a bare array, unlike the lists above, which are wrapped in an
    // object with items.
    EXPECT_EQ(e[6].second, "[]");
    // The type mappings are not empty in a fresh state and carry generated identifiers, so they
    // are read back and compared with the state instead of with fixed text.
    auto types = json::from_text<TypeMappingList>(e[4].second);
    ASSERT_TRUE(types.ok());
    EXPECT_EQ(types->items, *state().type_mappings.get());

    // Matches the manifest as a whole, so an added, missing or reordered member fails. Group 1 is
    // the creation time and group 3 the modification time; group 2 is the optional fraction inside
    // the first.
    static const std::regex manifest(
        "\\{\n"
        "  \"format_version\": \"2\\.0\",\n"
        "  \"app_version\": \"4\\.2\\.0\",\n"
        "  \"created_at\": \"(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{3}|\\.\\d{6}|\\.\\d{9})?\\+00:00)\",\n"
        "  \"modified_at\": \"([^\"]*)\",\n"
        "  \"properties_file_path\": null,\n"
        "  \"original_attributes_path\": null,\n"
        "  \"new_attributes_path\": null,\n"
        "  \"favorites_folder_path\": null,\n"
        "  \"original_pen_table\": null,\n"
        "  \"new_pen_table\": null,\n"
        "  \"applied_favorites\": \\[\\],\n"
        "  \"propagate_revision\": true\n"
        "\\}");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(e[0].second, match, manifest)) << e[0].second;
    EXPECT_EQ(match[1].str(), match[3].str());
}

TEST_F(ProjectCommands, SaveNewAndOpenKeepEveryPartAndItsIdentifiers) {
    ok("test_fill");
    // Puts an entry on the undo stack, so the test can show that a save keeps the history while a
    // new or opened project clears it.
    ok("checkpoint", R"({"label":"history.editMapping"})");
    ok("test_edit", R"({"meaning":"Extra/valor"})");
    const StateSnapshot saved = snapshot_state(state());
    const auto favorites = *state().favorites_folder_path.get();
    const fs::path p = in_home("round trip.delva");

    EXPECT_EQ(ok("save_project_as", path_arg(p)), "null");
    EXPECT_EQ(ok("get_project_path"), quoted(p));
    EXPECT_EQ(ok("has_unsaved_changes"), "false");
    EXPECT_EQ(ok("get_history_state"), R"({"undo":"history.editMapping","redo":null})");  // a save keeps it

    EXPECT_EQ(ok("new_project"), "null");
    EXPECT_EQ(ok("get_project_path"), "null");
    EXPECT_EQ(ok("has_unsaved_changes"), "false");
    EXPECT_EQ(ok("get_history_state"), R"({"undo":null,"redo":null})");
    EXPECT_TRUE(state().properties.get()->empty());

    // Opening replaces unsaved work without asking or refusing; the command itself does not guard
    // it.
    ok("test_edit", R"({"meaning":"unsaved"})");
    EXPECT_EQ(ok("open_project", path_arg(p)), "null");
    EXPECT_EQ(ok("get_project_path"), quoted(p));
    EXPECT_EQ(ok("has_unsaved_changes"), "false");
    EXPECT_EQ(refused("undo_edit"), R"("Nada para desfazer")");

    AppState& s = state();
    // These compare the values behind the pointers, because opening builds new objects with the
    // same contents.
    EXPECT_EQ(*s.properties.get(), *saved.properties);
    EXPECT_EQ(*s.original_side.attributes.get(), *saved.original_attributes);
    EXPECT_EQ(*s.new_side.attributes.get(), *saved.new_attributes);
    EXPECT_EQ(*s.type_mappings.get(), *saved.type_mappings);
    EXPECT_EQ(*s.value_mappings.get(), *saved.value_mappings);
    EXPECT_EQ(*s.granular_replacements.get(), *saved.granular_replacements);
    EXPECT_EQ(*s.applied_favorites.get(), *saved.applied_favorites);
    EXPECT_EQ(*s.pen_revision.get(), *saved.pen_revision);
    // The pruning drops changes of layer 1; the sample has none, so all is kept.
    EXPECT_EQ(*s.attribute_revision.get(), *saved.attribute_revision);
    EXPECT_EQ(*s.original_side.pen_table.get(), 1u);
    // Larger than a signed 32-bit number can hold, so it also shows that the index is written and
    // read as unsigned.
    EXPECT_EQ(*s.new_side.pen_table.get(), 4000000000u);
    EXPECT_EQ(*s.favorites_folder_path.get(), favorites);
    EXPECT_FALSE(*s.propagate_revision.get());
    EXPECT_EQ(*s.new_side.file.get(), *saved.new_attribute_file);  // raw texts kept
    EXPECT_EQ(*s.original_side.file.get(), attribute_file_without_raw(*saved.original_attribute_file));
    for (const auto& a : s.original_side.file.get()->attributes) EXPECT_TRUE(a.raw.empty());
    EXPECT_EQ(ok("get_import_paths"),
              R"({"originalAttributes":"/in/original.xml","newAttributes":"/in/novo.xml",)"
              R"("properties":"/in/propriedades.json","favoritesFolder":"/fav"})");

    // The original side's file is stored without "raw"; the new side's with it.
    auto e = entries_of(p);
    auto text_of = [&](const std::string& name) {
        for (auto& [n, t] : e) {
            if (n == name) return t;
        }
        return std::string();
    };
    EXPECT_EQ(text_of("original_attribute_file.json").find("\"raw\""), std::string::npos);
    EXPECT_NE(text_of("new_attribute_file.json").find("\"raw\""), std::string::npos);
    // The seven entries of a fresh project and four optional ones: the two attribute files, the
    // pen revision and the attribute revision.
    EXPECT_EQ(e.size(), 11u);
}

TEST_F(ProjectCommands, PlainSaveWritesToTheProjectPathAndAnotherPathBecomesIt) {
    const fs::path a = in_home("a.delva"), b = in_home("b.delva"), c = in_home("c.delva");
    ok("save_project_as", path_arg(a));
    ok("new_project");
    ok("open_project", path_arg(a));
    ok("test_edit", R"({"meaning":"x"})");
    EXPECT_EQ(ok("save_project", R"({"path":null})"), quoted(a));
    // Entry names stand uncompressed in a ZIP, so one can be found in the raw bytes of the file.
    EXPECT_NE(slurp(a).find("properties.json"), std::string::npos);
    // A path given to the plain save becomes the project's path, just as with the other save
    // command, and the answer names the file that was written.
    EXPECT_EQ(ok("save_project", path_arg(b)), quoted(b));
    EXPECT_EQ(ok("get_project_path"), quoted(b));
    ok("save_project_as", path_arg(c));
    ok("test_edit", R"({"meaning":"y"})");
    EXPECT_EQ(ok("save_project", "{}"), quoted(c));
    EXPECT_EQ(ok("has_unsaved_changes"), "false");
}

// The flag compares the present state with the saved one. Undoing past the save makes the project
// differ from its file, and redoing returns to the very state that was saved.
TEST_F(ProjectCommands, AfterASaveUndoMakesTheProjectUnsavedAndRedoCleanAgain) {
    const fs::path p = in_home("p.delva");
    ok("checkpoint", R"({"label":"history.editMapping"})");
    ok("test_edit", R"({"meaning":"x"})");
    ok("save_project_as", path_arg(p));
    EXPECT_EQ(ok("has_unsaved_changes"), "false");
    ok("undo_edit");
    EXPECT_EQ(ok("has_unsaved_changes"), "true");
    ok("redo_edit");
    EXPECT_EQ(ok("has_unsaved_changes"), "false");
    EXPECT_EQ(dirty_events(), (std::vector<std::string>{"true", "false", "true", "false"}));
}

TEST_F(ProjectCommands, NewProjectOnUnsavedChangesEmitsOneFalse) {
    ok("test_edit", R"({"meaning":"x"})");
    // Waits for the event of the edit to arrive before clearing; otherwise it could come later and
    // be counted with those of the new project.
    app_.host().wait_idle();
    app_.host().clear_events();
    EXPECT_EQ(ok("new_project"), "null");
    EXPECT_EQ(dirty_events(), std::vector<std::string>{"false"});
    EXPECT_EQ(ok("get_project_path"), "null");
}

TEST_F(ProjectCommands, WhatTheOptionalEntriesHoldDecidesWhetherTheyAreWritten) {
    const fs::path p = in_home("opt.delva");
    // Saves over the same file and lists what it now holds, so an entry written by an earlier save
    // cannot linger in the answer.
    auto names_after_save = [&] {
        ok("save_project_as", path_arg(p));
        std::vector<std::string> names;
        for (auto& [n, t] : entries_of(p)) names.push_back(n);
        return names;
    };
    auto has = [](const std::vector<std::string>& names, const char* n) {
        return std::find(names.begin(), names.end(), n) != names.end();
    };
    {
        auto m = state().begin_mutation();
        // Slots 1 to 255 in their own order change nothing, so no entry is written, and opening
        // the file gives an empty revision instead of the 255 slots.
        PenRevision identity;
        for (std::uint32_t i = 1; i <= 255; ++i) identity.slots.push_back(i);
        state().pen_revision.set(m, identity);
        AttributeRevision created;
        // A created attribute without any edit is enough for the revision to be written.
        created.created = {CreatedAttribute{AttributeKind::Fills, "c", 1, 2, "n", "g", {}}};
        state().attribute_revision.set(m, created);
        mark_dirty(state(), m);
    }
    auto names = names_after_save();
    EXPECT_FALSE(has(names, "pen_revision.json"));
    EXPECT_TRUE(has(names, "attribute_revision.json"));
    ok("open_project", path_arg(p));
    EXPECT_TRUE(state().pen_revision.get()->slots.empty());

    {
        auto m = state().begin_mutation();
        // The other way round from the identity: no slots at all, but one edit, and the entry is
        // written.
        PenRevision one_edit;
        one_edit.edits = {PenEdit{1, 5, std::nullopt, std::nullopt, std::string("x")}};
        state().pen_revision.set(m, one_edit);
        mark_dirty(state(), m);
    }
    EXPECT_TRUE(has(names_after_save(), "pen_revision.json"));
    {
        auto m = state().begin_mutation();
        PenRevision swapped;
        for (std::uint32_t i = 1; i <= 255; ++i) swapped.slots.push_back(i);
        // The slots now begin 2, 1, 3. It is still a full permutation of 255, but no longer the
        // identity, so it has to be stored.
        std::swap(swapped.slots[0], swapped.slots[1]);
        state().pen_revision.set(m, swapped);
        mark_dirty(state(), m);
    }
    EXPECT_TRUE(has(names_after_save(), "pen_revision.json"));
}

TEST_F(ProjectCommands, EachSaveStampsItsOwnTime) {
    const fs::path p = in_home("t.delva");
    // The second save goes over the first, and its two times are still equal: the creation time is
    // not carried over from the file being replaced.
    for (int i = 0; i < 2; ++i) {
        ok("save_project_as", path_arg(p));
        auto manifest = json::from_text<DelvaManifest>(entries_of(p)[0].second);
        ASSERT_TRUE(manifest.ok());
        EXPECT_EQ(manifest->created_at, manifest->modified_at);
    }
}

// --- Opening: what is accepted ------------------------------------------------------------------

class OpenVariants : public ProjectCommands {
protected:
    // Saves a filled project, takes its entries and then starts a new one, so that what a test
    // finds after opening its variant came from the variant and not from the fill.
    void SetUp() override {
        ProjectCommands::SetUp();
        ok("test_fill");
        ok("save_project_as", path_arg(base_));
        entries_ = entries_of(base_);
        ok("new_project");
    }
    std::string manifest() const { return entries_[0].second; }
    // Writes over the same variant file on each call and expects it to open; files that must be
    // refused are built by the failure test itself.
    void open_with(const Entries& e) {
        write_entries(variant_, e);
        ok("open_project", path_arg(variant_));
    }

    // Built when the fixture is constructed, before SetUp runs, so both paths are ready when SetUp
    // saves the base project.
    fs::path base_ = in_home("base.delva");
    fs::path variant_ = in_home("variant.delva");
    Entries entries_;
};

TEST_F(OpenVariants, OlderMinorFormatsAndUnknownMembersOpen) {
    // Version 2.7, with spaces around its parts, opens although this program writes 2.0: a
    // different minor number is no reason to refuse. The inner replacement changes the version;
    // the outer one hits the first brace, the manifest's own, and adds a member the program does
    // not know.
    open_with(with(entries_, "manifest.json",
                   replaced(replaced(manifest(), "\"2.0\"", "\" 2 .7\""), "{", "{\n  \"comment\": [1, {\"x\": null}],")));
    EXPECT_EQ(state().properties.get()->size(), 4u);
}

TEST_F(OpenVariants, PropagationReadsAsOnUnlessStoredFalse) {
    struct Case {
        std::string stored;
        bool expected;
    } cases[] = {{"null", true}, {"true", true}, {"false", false}};
    // The filled project is stored with propagation off, so the answers true for null and for the
    // missing member come from the default and not from what was saved.
    for (auto& c : cases) {
        open_with(with(entries_, "manifest.json", replaced(manifest(), "\"propagate_revision\": false",
                                                           "\"propagate_revision\": " + c.stored)));
        EXPECT_EQ(*state().propagate_revision.get(), c.expected) << c.stored;
    }
    // The comma before the member goes with it, because it is the last one and the manifest must
    // stay valid JSON.
    open_with(with(entries_, "manifest.json", replaced(manifest(), ",\n  \"propagate_revision\": false", "")));
    EXPECT_TRUE(*state().propagate_revision.get());
}

TEST_F(OpenVariants, MissingOptionalEntriesOpenWithTheirDefaults) {
    Entries e = without(without(without(entries_, "pen_revision.json"), "attribute_revision.json"),
                        "new_attribute_file.json");
    open_with(e);
    EXPECT_EQ(*state().pen_revision.get(), PenRevision{});
    EXPECT_EQ(*state().attribute_revision.get(), AttributeRevision{});
    // The missing file of the new side stays unset while that of the original side is read: the
    // two entries are optional independently of each other.
    EXPECT_EQ(state().new_side.file.get(), nullptr);
    EXPECT_NE(state().original_side.file.get(), nullptr);
}

TEST_F(OpenVariants, TheAttributeRevisionIsPrunedOnlyWithANewAttributeFile) {
    AttributeRevision r = test::sample_attribute_revision();
    // The sample has one edit and this adds a second, on layer 1. With the new attribute file
    // present the count falls back to one; without that entry both edits stay.
    r.edits.push_back({AttributeKind::Layers, 1, 5, "renamed layer 1"});
    Entries e = with(entries_, "attribute_revision.json", json::to_pretty(r));
    open_with(e);
    EXPECT_EQ(state().attribute_revision.get()->edits.size(), 1u);  // the pruning dropped it
    open_with(without(e, "new_attribute_file.json"));
    EXPECT_EQ(state().attribute_revision.get()->edits.size(), 2u);  // stored as read
}

// --- Opening: every failure, with the state left as it was ----------------------------------------

TEST_F(OpenVariants, EveryFailureHasItsMessageAndChangesNothing) {
    // Prepares a state in which the parts differ from their defaults: a project path, a history
    // entry, and edits both before and after the save. A failed open that reset any of them would
    // then be seen.
    ok("test_edit", R"({"meaning":"work in progress"})");
    ok("checkpoint", R"({"label":"history.editMapping"})");
    ok("save_project_as", path_arg(in_home("current.delva")));
    ok("test_edit", R"({"meaning":"more"})");
    const Observed before = Observed::of(state(), home());
    ASSERT_TRUE(before.dirty);

    AttributeFile clash = test::sample_attribute_file("x");
    // The first attribute is the pen table, so this repeats the first layer together with its
    // index.
    clash.attributes.push_back(clash.attributes[1]);  // two layers with index 1

    struct Case {
        std::string name;
        std::string archive_bytes;  // empty: the file is absent
        std::string message;        // exact; or a prefix when `prefix`
        bool prefix = false;
    };
    // Builds the archive in memory, because the table below holds bytes and each case writes them
    // to the same file.
    auto zip = [](const Entries& e) {
        auto w = ArchiveWriter::create().value();
        for (auto& [n, t] : e) (void)w.add(n, t);
        return w.finish().value();
    };
    // The version in the newer case is changed too, since the message names the program that wrote
    // the file. The encrypted manifest is reported as not found, and the byte ff can stand nowhere
    // in UTF-8, so that entry fails before its JSON is looked at.
    std::vector<Case> cases = {
        {"missing file", "", "Erro ao abrir ficheiro: " + files::system_error_text(ENOENT)},
        {"not a zip", "plain text, no archive", "Erro ao ler ZIP: ", true},
        {"no manifest", zip(without(entries_, "manifest.json")),
         "Ficheiro 'manifest.json' não encontrado no ZIP: ", true},
        {"manifest without app_version",
         zip(with(entries_, "manifest.json", replaced(manifest(), "\n  \"app_version\": \"4.2.0\",", ""))),
         "Erro ao processar 'manifest.json': missing field `app_version`", true},
        {"newer format", zip(with(entries_, "manifest.json",
                                  replaced(replaced(manifest(), "\"2.0\"", "\"3.0\""), "\"4.2.0\"", "\"9.1.0\""))),
         "Este projecto foi gravado pelo Delva 9.1.0 (formato 3.0), mais recente do que esta versão (4.2.0, formato "
         "2.0): actualize o Delva para o abrir"},
        {"unreadable format", zip(with(entries_, "manifest.json", replaced(manifest(), "\"2.0\"", "\"abc\""))),
         "Versão do formato .Delva inválida: «abc»"},
        {"empty format", zip(with(entries_, "manifest.json", replaced(manifest(), "\"2.0\"", "\"\""))),
         "Versão do formato .Delva inválida: «»"},
        {"no granular replacements", zip(without(entries_, "granular_replacements.json")),
         "Ficheiro 'granular_replacements.json' não encontrado no ZIP: ", true},
        {"trailing value", zip(with(entries_, "properties.json", "{\"items\": []} []")),
         "Erro ao processar 'properties.json': trailing characters", true},
        {"broken value mappings", zip(with(entries_, "value_mappings.json", "{\"items\": [{}]}")),
         "Erro ao processar 'value_mappings.json': missing field `id`", true},
        {"attribute file breaking its invariants",
         zip(with(entries_, "new_attribute_file.json", serialize_attribute_file_pretty(clash))),
         "Erro ao processar 'new_attribute_file.json': ", true},
        {"pen revision failing its checks",
         zip(with(entries_, "pen_revision.json", "{\"slots\": [2, 1], \"edits\": []}")),
         "Erro ao processar 'pen_revision.json': Permutação de canetas com 2 posições (esperado 255)"},
        {"encrypted entry", test::make_zip({{.name = "manifest.json", .data = manifest(), .flags = 1}}),
         "Ficheiro 'manifest.json' não encontrado no ZIP: ", true},
        {"text that is not UTF-8", zip(with(entries_, "properties.json", "{\"items\": [\"\xff\"]}")),
         "Erro ao ler 'properties.json': ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = in_home("bad.delva");
        // Clears the file of the case before, so the first case and any other without bytes really
        // find nothing there.
        fs::remove(p);
        if (!c.archive_bytes.empty()) test::spit(p, c.archive_bytes);
        std::string answer = refused("open_project", path_arg(p));
        // Parses the answer, so messages are compared as plain text, without the escapes of JSON.
        auto text = json::parse(answer);
        ASSERT_TRUE(text.ok() && text->is_string()) << answer;
        // A prefix is used where further detail follows the program's own words.
        if (c.prefix) {
            EXPECT_EQ(text->as_string().rfind(c.message, 0), 0u) << text->as_string();
        } else {
            EXPECT_EQ(text->as_string(), c.message);
        }
        before.expect_same(state(), home());
    }
}

// --- Saving: a failure at any point leaves the old file byte for byte -----------------------------

struct SeamReset {
    // Switches both failure hooks off when the test is left, even by a failed assertion. They are
    // global, and later tests in the same process would otherwise see their saves fail.
    ~SeamReset() {
        project_archive::testing::fail_writer_after_entries(std::nullopt);
        files::testing::fail_atomic_writes_after(std::nullopt);
    }
};

TEST_F(ProjectCommands, ASaveThatFailsPartWayLeavesTheOldFileAndTheState) {
    SeamReset reset;
    const fs::path p = in_home("keep.delva");
    ok("test_fill");
    ok("save_project_as", path_arg(p));
    const std::string old_bytes = slurp(p);
    ok("test_edit", R"({"meaning":"unsaved work"})");
    const Observed before = Observed::of(state(), home());

    // In the order the save writes them. With n entries let through, the failing one is names[n]:
    // n = 0 fails at the manifest and n = 10 at the attribute revision. The filled project has all
    // eleven, so every step is reached.
    const char* names[] = {"manifest.json", "properties.json", "original_attributes.json", "new_attributes.json",
                           "type_mappings.json", "value_mappings.json", "granular_replacements.json",
                           "original_attribute_file.json", "new_attribute_file.json", "pen_revision.json",
                           "attribute_revision.json"};
    for (std::size_t n = 0; n < std::size(names); ++n) {
        SCOPED_TRACE(n);
        project_archive::testing::fail_writer_after_entries(n);
        std::string answer = refused("save_project", "{}");
        EXPECT_EQ(answer.rfind(std::string("\"Erro ZIP (") + names[n] + "): ", 0), 0u) << answer;
        EXPECT_EQ(slurp(p), old_bytes);
        before.expect_same(state(), home());
    }
    // Off before the next series, or the archive would fail first and the file write would not be
    // reached.
    project_archive::testing::fail_writer_after_entries(std::nullopt);

    // The disk counts as full at once, after 100 bytes, and about halfway, so the failure comes
    // before the write, near its start, and well inside it.
    for (std::uint64_t after : {std::uint64_t{0}, std::uint64_t{100}, std::uint64_t{old_bytes.size() / 2}}) {
        files::testing::fail_atomic_writes_after(after);
        std::string answer = refused("save_project", "{}");
        EXPECT_EQ(answer, "\"Erro ao finalizar ZIP: " + files::system_error_text(ENOSPC) + "\"");
        EXPECT_EQ(slurp(p), old_bytes);
        before.expect_same(state(), home());
    }
    files::testing::fail_atomic_writes_after(std::nullopt);

    std::vector<std::string> left;
    // Lists the whole home folder, because a temporary file would stand beside the project under a
    // name that cannot be known here.
    for (auto& e : fs::directory_iterator(home())) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".delva", "keep.delva"}));  // no temporary file stays
}

TEST_F(ProjectCommands, ASaveIntoAFolderThatCannotBeWrittenLeavesTheOldFile) {
    // A folder of its own is locked, not home, where the program keeps its records.
    const fs::path folder = in_home("locked");
    fs::create_directory(folder);
    const fs::path p = folder / "p.delva";
    ok("save_project_as", path_arg(p));
    const std::string old_bytes = slurp(p);
    ok("test_edit", R"({"meaning":"x"})");
    const Observed before = Observed::of(state(), home());
    {
        // Holds the lock for this block alone, so the old file is read again after the folder is
        // released.
        test::UnwritableFolder locked(folder);
        if (!locked.ok()) GTEST_SKIP() << "cannot make a folder unwritable here";
        std::string answer = refused("save_project", "{}");
        // The save fails although the project file itself was not locked: it needs to create a
        // temporary file in the same folder.
        EXPECT_EQ(answer.rfind("\"Erro ao criar ficheiro: ", 0), 0u) << answer;
        before.expect_same(state(), home());
    }
    EXPECT_EQ(slurp(p), old_bytes);
}

TEST_F(ProjectCommands, SavingOverASymbolicLinkKeepsTheLink) {
    const fs::path real = in_home("real.delva");
    const fs::path link = in_home("link.delva");
    ok("save_project_as", path_arg(real));
    fs::create_symlink(real, link);
    ok("test_edit", R"({"meaning":"x"})");
    ok("save_project_as", path_arg(link));
    EXPECT_TRUE(fs::is_symlink(link));
    ok("new_project");
    // Opened by its real name, to show that the edit went through the link into the file behind
    // it.
    ok("open_project", path_arg(real));
    EXPECT_EQ(state().properties.get()->size(), 1u);
}

// --- What a save may replace, and what it leaves behind ------------------------------------------

TEST_F(ProjectCommands, ASaveNeverReplacesWhatIsNotARegularFile) {
    ok("save_project_as", path_arg(in_home("current.delva")));
    ok("test_edit", R"({"meaning":"unsaved work"})");
    const Observed before = Observed::of(state(), home());

    const test::NamedPipe pipe(in_home("pipe.delva"));
    // Making a device node needs rights that the test may not have, so the result is kept and the
    // device cases are left out without it.
    const bool device = test::make_null_device(in_home("device.delva"));
    fs::create_symlink(in_home("pipe.delva"), in_home("link-to-pipe.delva"));
    fs::create_symlink(in_home("device.delva"), in_home("link-to-device.delva"));
    struct Case {
        const char* name;
        // The kind the name itself must still have after the refusal; for the links this is the
        // link, not what it leads to.
        mode_t kind;
        bool needs_device;
    } cases[] = {
        {"pipe.delva", S_IFIFO, false},
        {"link-to-pipe.delva", S_IFLNK, false},
        {"device.delva", S_IFCHR, true},
        {"link-to-device.delva", S_IFLNK, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_device && !device) continue;
        EXPECT_EQ(refused("save_project_as", path_arg(in_home(c.name))),
                  "\"Erro ao criar ficheiro: " + std::string(files::kNotRegularFile) + "\"");
        EXPECT_EQ(test::kind_of(in_home(c.name)), c.kind);
        before.expect_same(state(), home());
    }
    // The loop saw the link as a link, so the pipe behind it is checked again here.
    EXPECT_EQ(test::kind_of(in_home("pipe.delva")), S_IFIFO);
    EXPECT_EQ(pipe.pending(), "");
    if (device) {
        EXPECT_EQ(test::kind_of(in_home("device.delva")), S_IFCHR);
    }
    // Skips at the end, after the pipe cases have run, so their failures are still reported.
    if (!device) GTEST_SKIP() << "cannot make a device node here; the pipes were checked";
}

TEST_F(ProjectCommands, StaleTemporaryFilesOfTheTargetGoAtItsNextSave) {
    const fs::path p = in_home("p.delva");
    ok("save_project_as", path_arg(p));
    // Ages a file on request by setting both of its times to a moment long before this run. The
    // others keep the present time, as a write still going on would.
    auto make = [&](const std::string& name, bool from_an_earlier_run) {
        test::spit(in_home(name), "half a project");
        if (!from_an_earlier_run) return;
        const timespec long_ago[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, in_home(name).c_str(), long_ago, 0), 0);
    };
    // Takes the name from the program's own function, so the cases follow the pattern if it
    // changes.
    auto temporary = [](std::string_view target, std::string_view random) {
        return files::testing::temporary_name(target, random);
    };
    // The random part must be exactly twelve lower-case hexadecimal digits. Eleven, thirteen and
    // upper case are left alone, as are a name cut at its start, one with a tail, and one that
    // belongs to another project.
    struct Case {
        std::string name;
        bool from_an_earlier_run;
        bool removed;
    } cases[] = {
        {temporary("p.delva", "0123456789ab"), true, true},
        {temporary("p.delva", "ba9876543210"), true, true},
        {temporary("p.delva", "0123456789ac"), false, false},  // may be a write of this run
        {temporary("p.delva", "0123456789a"), true, false},    // not of our pattern
        {temporary("p.delva", "0123456789AB"), true, false},
        {temporary("p.delva", "0123456789abc"), true, false},
        {temporary("p.delva", "0123456789ab").substr(1), true, false},
        {temporary("p.delva", "0123456789ab") + "~", true, false},
        {temporary("q.delva", "0123456789ab"), true, false},  // another target's
    };
    for (const auto& c : cases) make(c.name, c.from_an_earlier_run);
    const std::string link = temporary("p.delva", "cccccccccccc");
    // The link leads nowhere, so it is checked below as a link; asking whether it exists would
    // follow it and answer no.
    fs::create_symlink(in_home("elsewhere"), in_home(link));  // links stay

    ok("save_project", "{}");
    for (const auto& c : cases) EXPECT_EQ(fs::exists(in_home(c.name)), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_symlink(in_home(link)));
    ok("open_project", path_arg(p));
}

// Every name the file system takes is a name a project can be saved under, accented ones
// too: the temporary file beside it never has a longer one.
TEST_F(ProjectCommands, AProjectIsSavedUnderTheLongestNameTheFileSystemTakes) {
    std::string accented;
    // Each letter takes two bytes in UTF-8: 1 + 124 * 2 + 6 for the extension gives 255, the same
    // as 249 + 6. The limit counts bytes, so the accented name reaches it with about half the
    // characters.
    for (int i = 0; i < 124; ++i) accented += "ã";
    for (const std::string& name : {std::string(249, 'p') + ".delva", "o" + accented + ".delva"}) {
        SCOPED_TRACE(name.size());
        ASSERT_EQ(name.size(), 255u);
        const fs::path p = in_home(name);
        ok("test_edit", R"({"meaning":"long"})");
        ok("save_project_as", path_arg(p));
        ok("test_edit", R"({"meaning":"longer"})");
        // The first save creates the file and this one replaces it, so both ways of writing are
        // tried with the long name.
        ok("save_project", "{}");
        ok("new_project");
        ok("open_project", path_arg(p));
        EXPECT_EQ(state().properties.get()->back().meaning, "longer");
        std::vector<std::string> left;
        for (auto& e : fs::directory_iterator(home())) left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{".delva", name}));
        // Removed so that the listing for the second name finds that project alone.
        fs::remove(p);
    }
}

TEST_F(ProjectCommands, APathHoldingANulIsRefusedByEveryCommandBeforeItRuns) {
    const fs::path p = in_home("x.delva");
    ok("save_project_as", path_arg(p));
    ok("test_edit", R"({"meaning":"unsaved"})");
    const Observed before = Observed::of(state(), home());
    // In a raw string the escape reaches the JSON parser as written, and the parser makes the NUL;
    // the C++ text itself holds none.
    const std::string nul_path = R"(")" + p.string() + R"(\u0000/../../etc/passwd")";
    struct Case {
        const char* command;
        std::string args;
        // Most of these commands call the argument path; the two for replacements name their own,
        // and the message must repeat that name.
        const char* key = "path";
    } cases[] = {
        {"open_project", R"({"path":)" + nul_path + "}"},
        {"save_project", R"({"path":)" + nul_path + "}"},
        {"save_project_as", R"({"path":")" + in_home("y.delva").string() + R"(\u0000.txt"})"},
        {"load_attributes", R"({"path":)" + nul_path + R"(,"isOriginal":true})"},
        {"load_properties", R"({"path":)" + nul_path + "}"},
        {"save_processed_properties", R"({"path":")" + in_home("y.json").string() + R"(\u0000.txt"})"},
        {"save_granular_replacements", R"({"filePath":")" + in_home("y.json").string() + R"(\u0000.txt"})",
         "filePath"},
        {"load_granular_replacements", R"({"filePath":)" + nul_path + "}", "filePath"},
        {"export_attribute_xml", R"({"path":")" + in_home("y.json").string() + R"(\u0000.txt","scope":"all"})"},
        {"remove_recent_project", R"({"path":)" + nul_path + "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(refused(c.command, c.args), std::string("\"invalid args `") + c.key + "` for command `" + c.command +
                                                  "`: a path cannot contain the character U+0000\"");
        before.expect_same(state(), home());
    }
    // These are the names the system would have seen, cut at the NUL, so either file would mean a
    // write got through.
    EXPECT_FALSE(fs::exists(in_home("y.delva")));
    EXPECT_FALSE(fs::exists(in_home("y.json")));
}

// --- Archive bounds: what this program writes opens, a bomb does not --------------------------------

// The most compressible project a user can make: one property copied many times over (each
// keeps its own identifier) and an attribute file of identical layers.
TEST_F(ProjectCommands, AVeryRepetitiveProjectOpensAndStaysWellWithinTheRatioBound) {
    {
        auto m = state().begin_mutation();
        std::vector<Property> properties;
        for (int i = 0; i < 20000; ++i) {
            // Only the identifier differs from one property to the next, which leaves the
            // compressor little else to store.
            properties.push_back({new_uuid_text(), "Porta/caneta", "PenColor", PropertyValue::integer(3), std::nullopt, false});
        }
        state().properties.set(m, std::move(properties));
        AttributeFile file = test::sample_attribute_file("novo");
        file.attributes.resize(1);  // its pen table
        // The layers repeat in everything but their index, which must stay unique for the file to
        // be accepted when it is opened.
        for (std::uint32_t i = 1; i <= 20000; ++i) {
            file.attributes.push_back({AttributeKind::Layers, i, "Camada", "",
                                       SharedText("<Layer Index=\"" + std::to_string(i) + "\"><Name>Camada</Name></Layer>")});
        }
        state().side(AttributeSide::New).file.set(m, std::move(file));
        mark_dirty(state(), m);
    }
    const fs::path p = in_home("repetitive.delva");
    ok("save_project_as", path_arg(p));
    ok("new_project");
    ok("open_project", path_arg(p));
    EXPECT_EQ(state().properties.get()->size(), 20000u);

    // Even without the allowance for small entries, every entry is far inside the ratio: a
    // quarter of the bound would still pass.
    auto r = ArchiveReader::open(p, project_archive::ReadLimits{.ratio_free = 0, .max_ratio = 50});
    ASSERT_TRUE(r.ok());
    // Every entry is read, not merely listed, because the ratio applies to what comes out while an
    // entry is inflated.
    for (const auto& name : r->entry_names()) EXPECT_TRUE(r->read_text(name).ok()) << name;
}

TEST_F(ProjectCommands, AnArchiveBombIsRefusedWithinASmallMemoryBudget) {
    if (test::kUnderSanitizers) GTEST_SKIP() << "the sanitizers' own memory hides the budget";
    // 3 GiB of zeros in 3 MB, declaring its true size, and the same lying that it is small.
    struct Case {
        const char* name;
        // The size the entry claims. Without a value it is the true one, and the ratio stops the
        // reading; with 1000, reading stops as soon as more comes out than was declared.
        std::optional<std::uint32_t> declared;
        std::string message;
    } cases[] = {
        {"honest.delva", std::nullopt,
         "Erro ao ler 'manifest.json': a entrada descomprime para mais de 200 vezes o seu tamanho comprimido"},
        {"liar.delva", 1000, "Erro ao ler 'manifest.json': a entrada descomprime para mais do que os 1000 bytes que declara"},
    };
    // 3072 is in MiB, which makes the 3 GiB.
    for (const auto& c : cases) test::spit(in_home(c.name), test::zero_bomb("manifest.json", 3072, c.declared));

    // This style starts the test program anew for the child instead of forking one that already
    // has threads. The child runs the test from its beginning, so the files above are written
    // there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in the child, where a failed expectation would not reach the parent. It therefore
    // prints the wrong answer and returns false, and the parent judges by the exit code.
    auto open_bombs = [&] {
        bool as_expected = true;
        for (const auto& c : cases) {
            const std::string answer = app_.call("open_project", path_arg(in_home(c.name))).json;
            if (answer != json::write_compact(json::Value::string(c.message))) {
                std::fprintf(stderr, "%s answered %s\n", c.name, answer.c_str());
                as_expected = false;
            }
        }
        return as_expected;
    };
    // The budget is 64 * 1,048,576 bytes, or 64 MiB, about a fiftieth of what either bomb would
    // unpack to.
    EXPECT_EXIT(test::run_within(std::uint64_t{64} << 20, open_bombs), ::testing::ExitedWithCode(0), "");
}

// A project that its entries would make cost more than nine times its inflated size once parsed
// (array-form records, ["","","",0,null,false] over and over, took 25 times) is refused within
// about twelve times that size, whether it reads or is broken at its end, and what the read
// took goes back to the system before the answer (but the little the workers' heaps keep at
// their tops); a project of as many bytes of the records this program writes opens. Each is made and opened in a process of its own
// (tests/util/resident_memory.hpp).
TEST_F(ProjectCommands, AProjectOpensOrIsRefusedWithinTwelveTimesItsInflatedSize) {
    if (test::kUnderSanitizers) GTEST_SKIP() << "the sanitizers' own memory hides the bound";
    // 32 * 1,048,576, or 33,554,432 bytes: the least size of the array form and the aim for the
    // ordinary one.
    constexpr std::size_t kBytes = std::size_t{32} << 20;
    const fs::path empty = in_home("empty.delva");
    ok("save_project_as", path_arg(empty));
    // Starts from a project the program saved and swaps the properties alone, so the rest of the
    // archive is in order and cannot be the cause of a refusal.
    auto with_properties = [&](const std::string& text) {
        const fs::path p = in_home("made.delva");
        write_entries(p, with(entries_of(empty), std::string(project_entry::properties), text));
        return p;
    };
    // Adds the shortest records until the text reaches the size. The remainder keeps the number to
    // at most five digits, so the records stay small. With a comma as tail the JSON is broken, but
    // only at its very end.
    auto array_form = [&](const char* tail) {
        std::string items = "{\n  \"items\": [";
        for (std::size_t i = 0; items.size() < kBytes; ++i) {
            items += (i ? ",[\"\",\"\",\"\"," : "[\"\",\"\",\"\",") + std::to_string(i % 100000) + ",null,false]";
        }
        return with_properties(items + tail + "\n  ]\n}");
    };
    auto ordinary = [&] {
        PropertyList list;
        // Counts 230 bytes for each record, so the loop ends at 145,889 of them, the first number
        // whose product reaches 33,554,432.
        for (std::size_t i = 0; list.items.size() * 230 < kBytes; ++i) {
            list.items.push_back(Property{new_uuid_text(), "Porta " + std::to_string(i) + "/largura", "Length",
                                          PropertyValue::floating(0.5 * static_cast<double>(i)), PropertyValue::floating(0.9),
                                          true});
        }
        return with_properties(json::to_pretty(list));
    };
    // Both array forms get this answer. For the broken one it means that the memory limit stops
    // the reading before the parser comes to the stray comma.
    const std::string refused = json::write_compact(json::Value::string(
        "Erro ao ler 'properties.json': lido, o arquivo ocuparia em memória mais de 9 vezes o seu tamanho descomprimido"));
    struct Case {
        const char* name;
        std::function<fs::path()> make;
        std::string answer;
    } cases[] = {
        {"short values", [&] { return array_form(""); }, refused},
        {"short values and a trailing comma", [&] { return array_form(","); }, refused},
        {"the program's own records", ordinary, "null"},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Measures the process around the opening: resident memory before and after, and the
        // highest it reached. The caller gets a plain yes or no, since this too runs in the child.
        auto open = [&](const fs::path& file) {
            const std::uint64_t before = test::status_bytes("VmRSS");
            const std::string answer = app_.call("open_project", path_arg(file)).json;
            const std::uint64_t after = test::status_bytes("VmRSS"), peak = test::status_bytes("VmHWM");
            // The values are unsigned, so a process that ended smaller than it began would
            // otherwise wrap round to a huge number.
            const std::uint64_t kept = after > before ? after - before : 0;
            std::fprintf(stderr, "answered %s, kept %llu of %llu bytes\n", answer.c_str(),
                         static_cast<unsigned long long>(kept), static_cast<unsigned long long>(peak - before));
            // After a refusal, less than an eighth of the rise may remain: with a peak 320 MiB
            // above the start, under 40 MiB. An opened project is exempt, because its contents
            // have to stay in memory.
            return answer == c.answer && (answer == "null" || 8 * kept < peak - before);
        };
        // The file is made inside the child but before the budget is set, which covers just the
        // opening: 12 * 32 MiB, or 384 MiB.
        EXPECT_EXIT(
            {
                const fs::path file = c.make();
                test::run_within(12 * kBytes, [&] { return open(file); });
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace delva

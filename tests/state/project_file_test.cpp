/*
 * Exercises the reading of the major format number, the identity check of pen revisions, and the
 * steps of a save: capture_project under a mutation, write_project_capture without one, then
 * finish_project_save under a new mutation. The fixture starts from a filled project marked dirty
 * and records what the dirty listener reports. Two tests change the state between capture and
 * finish; the last calls save_project_file and expects a refused save to leave the old file as it
 * was.
 */
#include "state/project_file.hpp"

#include <gtest/gtest.h>

#include "commands/project.hpp"
#include "state/history.hpp"
#include "state/state_fixtures.hpp"
#include "state/temp_folder.hpp"

namespace delva {
namespace {

// The part before the point may carry surrounding spaces, including U+00A0 and U+3000, one plus
// sign and leading zeros, so "0002.0" gives 2. 4294967295 is the largest std::uint32_t; one more
// must give nullopt instead of wrapping to 0.
TEST(ParseFormatMajor, ReadsTheNumberBeforeThePoint) {
    struct Case {
        std::string text;
        std::optional<std::uint32_t> major;
    } cases[] = {
        {"2.0", 2},         {"2", 2},           {"+2.1", 2},         {" 2 .5", 2},
        {"\u00a02\u3000.1", 2},                 {"10.0", 10},        {"4294967295.0", 4294967295u},
        {"4294967296", std::nullopt},           {"", std::nullopt},  {"+", std::nullopt},
        {"-", std::nullopt}, {"-1.0", std::nullopt},                 {"2,0", std::nullopt},
        {"a2.0", std::nullopt},                 {"++2", std::nullopt}, {".5", std::nullopt},
        {"0002.0", 2},
    };
    for (auto& c : cases) EXPECT_EQ(parse_format_major(c.text), c.major) << "«" << c.text << "»";
}

TEST(PenRevisionIdentity, OnlyEmptyOrCountingSlotsWithoutEdits) {
    PenRevision r;
    EXPECT_TRUE(pen_revision_is_identity(r));
    r.slots = {1, 2, 3};
    EXPECT_TRUE(pen_revision_is_identity(r));
    r.slots = {2, 1, 3};
    EXPECT_FALSE(pen_revision_is_identity(r));
    r.slots = {};
    // This edit sets no width, colour or description, yet its mere presence must make the revision
    // count as a change.
    r.edits = {PenEdit{1, 1, std::nullopt, std::nullopt, std::nullopt}};
    EXPECT_FALSE(pen_revision_is_identity(r));
}

class ProjectSave : public ::testing::Test {
protected:
    // The listener is set before the parts are filled, so events already holds the true from
    // mark_dirty when a test body starts. The mutation ends with SetUp, which leaves the tests
    // free to begin their own.
    void SetUp() override {
        auto m = s.begin_mutation();
        set_dirty_listener(s, m, [this](bool v) { events.push_back(v); });
        test::fill_project_parts(s, m);
    }
    AppState s;
    std::vector<bool> events;
    test::TempFolder dir;
};

// The save lets the mutation mutex go while it writes; an edit that lands meanwhile is not in
// the file, so the project must stay unsaved (the file is still made the project's file).
TEST_F(ProjectSave, AnEditDuringTheWriteStaysUnsaved) {
    const std::string path = (dir / "p.delva").string();
    ProjectCapture capture;
    {
        auto m = s.begin_mutation();
        capture = capture_project(s, m);
    }
    {
        auto m = s.begin_mutation();  // another command's edit
        s.value_mappings.set(m, std::vector<ValueMapping>{});
        mark_dirty(s, m);
    }
    ASSERT_TRUE(write_project_capture(capture, s.services, path).ok());
    {
        auto m = s.begin_mutation();
        finish_project_save(s, m, capture, path);
    }
    EXPECT_TRUE(is_dirty(s));
    EXPECT_EQ(*s.project_path.get(), path);

    // What was written is the captured moment, not the edit.
    auto read = read_project_archive(path, s.services);
    ASSERT_TRUE(read.ok()) << read.error();
    // The fixture stores two value mappings and the edit emptied the list, so 2 shows that the
    // capture kept its own contents.
    EXPECT_EQ(read->value_mappings.size(), 2u);
}

TEST_F(ProjectSave, ANewProjectStartedDuringTheWriteIsLeftAlone) {
    const std::string path = (dir / "p.delva").string();
    ProjectCapture capture;
    {
        auto m = s.begin_mutation();
        capture = capture_project(s, m);
    }
    {
        auto m = s.begin_mutation();
        reset_state(s, m);
    }
    ASSERT_TRUE(write_project_capture(capture, s.services, path).ok());
    {
        auto m = s.begin_mutation();
        finish_project_save(s, m, capture, path);
    }
    EXPECT_EQ(s.project_path.get(), nullptr);
    EXPECT_FALSE(is_dirty(s));
    // SetUp accounts for true and reset_state for false. A third event would mean that finishing
    // the old save had touched the new project's dirty state.
    EXPECT_EQ(events, (std::vector<bool>{true, false}));
}

TEST_F(ProjectSave, NothingIsWrittenThatOpeningWouldRefuse) {
    const std::string path = (dir / "p.delva").string();
    test::spit(path, "old");
    {
        auto m = s.begin_mutation();
        AttributeFile broken = test::sample_attribute_file("b");
        broken.pen_tables[0].pens[0].index = 0;  // pens are numbered from 1
        s.new_side.file.set(m, std::move(broken));
    }
    auto r = save_project_file(s, path);
    ASSERT_FALSE(r.ok());
    // rfind with position 0 can match only at the start, so this is a prefix check; the detail
    // after the entry name is left open.
    EXPECT_EQ(r.error().rfind("Erro JSON (new_attribute_file.json): ", 0), 0u) << r.error();
    EXPECT_EQ(test::slurp(path), "old");
}

}  // namespace
}  // namespace delva

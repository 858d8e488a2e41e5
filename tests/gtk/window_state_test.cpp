/*
 * Checks which window placements are kept, how they pass through text and disk, and what is
 * salvaged from bad input. write_placements and parse_placements convert between the map and JSON,
 * save_placements and load_placements do the same against a path, and placement_file derives that
 * path from HOME. Bad content yields fewer entries or missing fields instead of an error.
 */
#include "host/gtk/window_state.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "state/temp_folder.hpp"

namespace delva::host::gtk {
namespace {

TEST(WindowPlacement, ShellWindowsAreNeverKept) {
    EXPECT_TRUE(keeps_placement("main"));
    EXPECT_TRUE(keeps_placement("viewer"));
    for (const char* label : {"settings", "about", "notices"}) EXPECT_FALSE(keeps_placement(label)) << label;
}

TEST(WindowPlacement, SurvivesAWriteAndARead) {
    Placements placements;
    // A negative coordinate has to survive, because a window can stand above or to the left of the
    // primary monitor. The second entry covers a window whose position is unknown.
    placements["main"] = Placement{1200, 800, 40, -20, true};
    placements["second"] = Placement{640, 480, std::nullopt, std::nullopt, false};
    EXPECT_EQ(parse_placements(write_placements(placements)), placements);
}

TEST(WindowPlacement, ShellWindowsAreLeftOutOfTheFile) {
    Placements placements;
    placements["main"] = Placement{1200, 800, 1, 2, false};
    placements["settings"] = Placement{640, 420, 3, 4, false};
    Placements back = parse_placements(write_placements(placements));
    EXPECT_EQ(back.size(), 1u);
    EXPECT_EQ(back.count("settings"), 0u);
}

TEST(WindowPlacement, ReadsWhatMakesSenseOfADamagedFile) {
    struct Case {
        const char* text;
        std::size_t entries;
    };
    // Entries are judged one by one, so a bad "other" does not cost "main" its place. Width and
    // height must both be positive numbers; the string "800" does not count. The "about" entry is
    // well formed but is skipped for its label.
    const Case cases[] = {
        {"", 0},
        {"not json", 0},
        {"[1,2]", 0},
        {R"({"main": 5})", 0},
        {R"({"main": {"width": 0, "height": 600}})", 0},
        {R"({"main": {"width": 800}})", 0},
        {R"({"main": {"width": "800", "height": 600}})", 0},
        {R"({"main": {"width": 800, "height": 600}, "about": {"width": 340, "height": 350}})", 1},
        {R"({"main": {"width": 800, "height": 600}, "other": {"width": -1, "height": 1}})", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_placements(c.text).size(), c.entries) << c.text;
}

// A position is kept as a pair or not at all, while the size survives either way. The y of
// 99999999999 is beyond the 32-bit maximum of 2147483647, and it takes the valid x of 10 down with
// it.
TEST(WindowPlacement, AHalfPositionOrAnAbsurdOneIsDropped) {
    auto only_x = parse_placements(R"({"main": {"width": 800, "height": 600, "x": 10}})");
    ASSERT_EQ(only_x.count("main"), 1u);
    EXPECT_FALSE(only_x["main"].x.has_value());
    EXPECT_FALSE(only_x["main"].y.has_value());

    auto far = parse_placements(R"({"main": {"width": 800, "height": 600, "x": 10, "y": 99999999999}})");
    ASSERT_EQ(far.count("main"), 1u);
    EXPECT_FALSE(far["main"].x.has_value());

    auto flag = parse_placements(R"({"main": {"width": 800, "height": 600, "maximized": "yes"}})");
    EXPECT_FALSE(flag["main"].maximized);
}

TEST(WindowPlacement, IsSavedIntoTheDelvaFolderWhichIsCreatedWhenMissing) {
    test::TempFolder home;
    // The temporary folder has no .delva inside, so the first save has to create it; the second
    // save below replaces an existing file.
    std::filesystem::path file = home.path() / ".delva" / ".window-state.json";
    Placements placements;
    placements["main"] = Placement{1000, 700, 20, 30, false};
    ASSERT_TRUE(save_placements(file, placements).ok());
    EXPECT_EQ(load_placements(file), placements);

    placements["main"].maximized = true;
    ASSERT_TRUE(save_placements(file, placements).ok());
    EXPECT_TRUE(load_placements(file)["main"].maximized);
}

TEST(WindowPlacement, AMissingFileOrNoHomeGivesNothingAndSavesNothing) {
    test::TempFolder home;
    EXPECT_TRUE(load_placements(home.path() / "absent.json").empty());
    EXPECT_TRUE(load_placements({}).empty());
    // An empty path stands for having no home folder, and saving to it reports success, so callers
    // need no special case.
    EXPECT_TRUE(save_placements({}, Placements{{"main", Placement{1, 1, std::nullopt, std::nullopt, false}}}).ok());
}

TEST(WindowPlacement, TheFileLivesInTheUsersDelvaFolder) {
    const char* saved = std::getenv("HOME");
    // Copied before setenv runs, because changing the environment may invalidate the pointer from
    // getenv. The last line puts the value back for later tests in this process; a HOME that was
    // unset stays unset.
    std::string old = saved != nullptr ? saved : "";
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(placement_file(), std::filesystem::path("/home/someone/.delva/.window-state.json"));
    ::unsetenv("HOME");
    EXPECT_TRUE(placement_file().empty());
    if (saved != nullptr) ::setenv("HOME", old.c_str(), 1);
}

}  // namespace
}  // namespace delva::host::gtk

/*
 * Checks how the command line is split between launch files and options. launch_files() collects
 * the files in one go and next_launch_file() hands them out singly, while parse_options() reads
 * the switches and reports a malformed port as an error. The functions are called directly, with
 * no application running.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/launch_files.hpp"
#include "app/options.hpp"

namespace delva::app {
namespace {

using ::testing::ElementsAreArray;

TEST(LaunchFiles, EveryArgumentAfterTheProgramThatIsNoOption) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> files;
    };
    // A leading dash alone decides: "-" and "--" are skipped, and "--" does not end the options,
    // so "-a.delva" after it is skipped too. An empty argument has no dash and stays a file.
    const Case cases[] = {
        {{"delva"}, {}},
        {{}, {}},
        {{"delva", "-x", "a.delva", "--flag", "b.xml"}, {"a.delva", "b.xml"}},
        {{"delva", "--web=0", "--test-hooks", "a.delva"}, {"a.delva"}},
        {{"delva", "-"}, {}},
        {{"delva", ""}, {""}},
        {{"delva", "a", "", "b"}, {"a", "", "b"}},
        {{"delva", "--", "-a.delva"}, {}},
        {{"delva", "/path with spaces/p.DELVA", "x"}, {"/path with spaces/p.DELVA", "x"}},
        {{"a.delva"}, {}},  // the first argument is the program
    };
    for (const auto& c : cases) EXPECT_THAT(launch_files(c.args), ElementsAreArray(c.files)) << ::testing::PrintToString(c.args);
}

TEST(LaunchFiles, TheIteratorYieldsOneFileAtATime) {
    std::vector<std::string> args = {"delva", "a", "-b", "c"};
    // The caller holds the position. It starts at 0, yet the program's name is not returned, and
    // once the end is reached further calls keep giving nullopt.
    std::size_t cursor = 0;
    EXPECT_EQ(next_launch_file(args, cursor), "a");
    EXPECT_EQ(next_launch_file(args, cursor), "c");
    EXPECT_EQ(next_launch_file(args, cursor), std::nullopt);
    EXPECT_EQ(next_launch_file(args, cursor), std::nullopt);
}

TEST(Options, WebPortAndTestHooksInTheirOneForm) {
    auto o = parse_options({"delva"});
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->web);
    o = parse_options({"delva", "--web", "a.delva"});
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->web);
    // Without a number the port is 0, the same value "--web=0" gives.
    EXPECT_EQ(o->port, 0);
    o = parse_options({"delva", "--web=8123", "--test-hooks"});
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->web);
    EXPECT_EQ(o->port, 8123);
    EXPECT_TRUE(o->test_hooks);
    EXPECT_FALSE(o->test_automation);
    // The desktop window is driven by WebDriver only when the test switch asks for it.
    o = parse_options({"delva", "--test-automation"});
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->test_automation);
    EXPECT_FALSE(o->web);
    o = parse_options({"delva", "--web=0"});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->port, 0);
    // "--web 8123" is the flag and a launch file, never a port.
    o = parse_options({"delva", "--web", "8123"});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->port, 0);
    // No digits, a letter, one above the largest port (65535), a sign, and a number with a letter
    // after it: the whole value must be a port.
    for (const char* bad : {"--web=", "--web=x", "--web=65536", "--web=-1", "--web=80x"}) {
        auto r = parse_options({"delva", bad});
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), std::string("invalid port in ") + bad + ": expected a number from 0 to 65535");
    }
    // Options of others pass through.
    EXPECT_TRUE(parse_options({"delva", "--display=:1", "--gtk-debug=all"}));
}

}  // namespace
}  // namespace delva::app

/*
 * Follows an error message from the interface into its two destinations: one line in a file under
 * the home folder, and one record in the program's own log. report() sends the message through the
 * command and expects null, so the tests that use it also check that trouble with the file is not
 * passed back to the interface. The file form turns line feeds into bars to keep one message on
 * one line, while the log record keeps them; both show other control characters as escapes. The
 * remaining tests put obstacles where the file or its folder should be.
 */
#include "commands/frontend_log.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <functional>
#include <memory>
#include <regex>
#include <sstream>

#include "commands/state_commands_fixture.hpp"
#include "host/core/log.hpp"
#include "state/temp_folder.hpp"

namespace delva {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::spit;

using CapturedLog = test::CapturedLog;

class FrontendLog : public test::StateCommandsTest {
protected:
    fs::path log_file() const { return home() / ".delva" / "delva-interface.log"; }
    // Builds the arguments as a JSON value instead of pasting text, so quotes, line feeds and
    // escape characters in the message reach the command intact.
    void report(const std::string& message) {
        json::Value::ObjectStorage args;
        args.push_back({"message", json::Value::string(message), {}});
        EXPECT_EQ(ok("log_frontend_error", json::write_compact(json::Value::object(std::move(args)))), "null");
    }
};

// Control characters are judged as code points, not bytes: c2 9b is U+009B and is escaped, while
// c2 a0, the no-break space, passes through. A tab is kept. A trailing line feed still gives a
// bar, so the line then ends in a bar and a space.
TEST(FrontendLogLine, JoinsLinesWithBarsAndShowsControlCharactersAsEscapes) {
    struct Case {
        std::string message, line;
    } cases[] = {
        {"a\nb\nc", "T [4.2.0] a | b | c\n"},
        {"a\r\nb\r\n", "T [4.2.0] a\\r | b\\r | \n"},
        {"", "T [4.2.0] \n"},
        {"Promessa rejeitada: ", "T [4.2.0] Promessa rejeitada: \n"},
        {"\x1b[2J\x1b]0;title\x07 ok\tç", "T [4.2.0] \\u001b[2J\\u001b]0;title\\u0007 ok\tç\n"},
        {"del\x7f c1\xc2\x9b" "2J \xc2\xa0nbsp", "T [4.2.0] del\\u007f c1\\u009b2J \xc2\xa0nbsp\n"},
    };
    for (auto& c : cases) EXPECT_EQ(frontend_log_line("T", c.message), c.line) << c.message;
}

TEST_F(FrontendLog, AppendsATimeStampedLineAndLogsTheMessageAsReceived) {
    CapturedLog captured{"error"};
    report("TypeError: x @ app.js:3 \nstack");
    report("second");
    const std::string text = slurp(log_file());
    // The fraction of a second may be absent or have three, six or nine digits; the offset must be
    // written as +00:00.
    static const std::regex line(
        "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{3}|\\.\\d{6}|\\.\\d{9})?\\+00:00 \\[4\\.2\\.0\\] ");
    auto first_end = text.find('\n');
    ASSERT_NE(first_end, std::string::npos);
    const std::string first = text.substr(0, first_end);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(first, m, line)) << first;
    EXPECT_EQ(m.position(0), 0);
    // Two spaces stand before the bar: one belongs to the message, which has a space before its
    // line feed, and one to the separator.
    EXPECT_EQ(first.substr(static_cast<std::size_t>(m.length(0))), "TypeError: x @ app.js:3  | stack");
    EXPECT_NE(text.find("[4.2.0] second\n"), std::string::npos);
    EXPECT_EQ(captured.text(),
              "delva_lib::commands::project|error|Interface: TypeError: x @ app.js:3 \nstack\n"
              "delva_lib::commands::project|error|Interface: second\n");
}

TEST_F(FrontendLog, TheLogRecordKeepsLineFeedsButEscapesWhatATerminalWouldObey) {
    CapturedLog captured{"error"};
    report("a\r\nb\x1b[31m");
    EXPECT_EQ(captured.text(), "delva_lib::commands::project|error|Interface: a\\r\nb\\u001b[31m\n");
    EXPECT_NE(slurp(log_file()).find("[4.2.0] a\\r | b\\u001b[31m\n"), std::string::npos);
}

TEST_F(FrontendLog, APipeOrADeviceAsTheLogIsAnsweredAtOnceAndNothingReachesIt) {
    // The folder has to exist before a pipe or a link can be put in the log file's place.
    fs::create_directories(log_file().parent_path());
    struct Case {
        const char* what;
        std::function<void()> make;
        mode_t kind;
    };
    // Declared outside the cases because their functions fill it, and the pipe must stay open
    // until its contents have been checked.
    std::unique_ptr<test::NamedPipe> pipe;
    const Case cases[] = {
        {"a pipe", [&] { pipe = std::make_unique<test::NamedPipe>(log_file()); }, S_IFIFO},
        {"a link to a device", [&] { fs::create_symlink("/dev/null", log_file()); }, S_IFLNK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CapturedLog captured{"error"};
        // Drops the pipe of the case before, so that the check on pending bytes runs just for the
        // case that made one.
        pipe.reset();
        fs::remove(log_file());
        c.make();
        report("lost");
        // Looks at the entry itself, not at what a link leads to: the link must still be a link,
        // not a regular file put in its place.
        EXPECT_EQ(test::kind_of(log_file()), c.kind);
        if (pipe) {
            EXPECT_EQ(pipe->pending(), "");
        }
        EXPECT_EQ(captured.text(), "delva_lib::commands::project|error|Interface: lost\n");
    }
}

TEST_F(FrontendLog, AFileOverAMillionBytesStartsAfresh) {
    CapturedLog captured{"error"};
    fs::create_directories(log_file().parent_path());
    // One byte over the limit discards the old contents. Exactly 1,000,000 bytes, tried below, is
    // still within it, and the new line is appended.
    spit(log_file(), std::string(1'000'001, 'x'));
    report("new");
    std::string text = slurp(log_file());
    EXPECT_EQ(text.find('x'), std::string::npos);
    EXPECT_NE(text.find("[4.2.0] new\n"), std::string::npos);

    spit(log_file(), std::string(1'000'000, 'x'));
    report("grows");
    text = slurp(log_file());
    EXPECT_GT(text.size(), 1'000'000u);
    EXPECT_EQ(text.substr(0, 1'000'000), std::string(1'000'000, 'x'));
}

TEST_F(FrontendLog, WithoutHomeNothingIsWrittenNorLogged) {
    CapturedLog captured{"error"};
    // Copied into a string at once, because the pointer from getenv may no longer be valid after
    // the variable is removed.
    std::string old = std::getenv("HOME");
    ::unsetenv("HOME");
    report("lost");
    ::setenv("HOME", old.c_str(), 1);
    EXPECT_FALSE(fs::exists(home() / ".delva"));
    // Unlike a folder that cannot be made, a missing HOME also keeps the message out of the
    // program's log.
    EXPECT_EQ(captured.text(), "");
}

TEST_F(FrontendLog, AFolderThatCannotBeMadeStillAnswersNullAndLogs) {
    CapturedLog captured{"error"};
    // A regular file under the folder's name makes creating the folder fail.
    spit(home() / ".delva", "a file in the way");
    report("kept in the log");
    EXPECT_EQ(captured.text(), "delva_lib::commands::project|error|Interface: kept in the log\n");
}

TEST_F(FrontendLog, AMissingMessageIsRefusedByTheFrame) {
    EXPECT_EQ(refused("log_frontend_error"), R"("command log_frontend_error missing required key message")");
}

}  // namespace
}  // namespace delva

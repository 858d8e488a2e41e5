/*
 * Checks the list of recent projects that saving and opening keep in a file under the home folder.
 * Most tests run project commands and then compare two views: the answer, which leaves out
 * projects no longer on disk, and the text of the file, which keeps them. The rest replace the
 * list with something malformed, unreadable or impossible to write, or take HOME away, and check
 * which commands fail and which carry on. The file and the HOME variable are the state the steps
 * of a test share, so their order matters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "commands/state_commands_fixture.hpp"
#include "state/recent_projects.hpp"
#include "state/temp_folder.hpp"
#include "util/files.hpp"

namespace delva {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::spit;

class RecentCommands : public test::StateCommandsTest {
protected:
    fs::path list_file() const { return home() / ".delva" / "recent_projects.json"; }
    // Builds the compact form in which commands answer. The file has one indented path per line,
    // so the tests spell that form out themselves.
    std::string list_of(std::initializer_list<fs::path> paths) {
        std::string out = "[";
        bool first = true;
        for (const auto& p : paths) {
            out += (first ? "" : ",") + quoted(p);
            first = false;
        }
        return out + "]";
    }
    void save(const fs::path& p) { ok("save_project_as", path_arg(p)); }
};

// Removes HOME for as long as the object lives. The variable belongs to the whole process, so it
// is put back at the end of the scope for the tests that follow.
class WithoutHome {
public:
    WithoutHome() {
        // Copied before the variable is removed, since the pointer from getenv need not stay valid
        // after that.
        if (const char* h = std::getenv("HOME")) old_ = h;
        ::unsetenv("HOME");
    }
    ~WithoutHome() {
        // If HOME was unset or empty at the start, it is left unset.
        if (!old_.empty()) ::setenv("HOME", old_.c_str(), 1);
    }

private:
    std::string old_;
};

TEST_F(RecentCommands, SavesAndOpensPutTheirPathFirstWithoutDuplicates) {
    const fs::path a = in_home("A.delva"), b = in_home("B.delva"), lower_a = in_home("a.delva");
    EXPECT_FALSE(fs::exists(home() / ".delva"));
    save(a);
    EXPECT_EQ(slurp(list_file()), "[\n  " + quoted(a) + "\n]");  // the folder and file appear
    save(b);
    // The second save of A moves its entry to the front; the list goes from B, A to A, B.
    save(a);
    EXPECT_EQ(ok("get_recent_projects"), list_of({a, b}));
    EXPECT_EQ(slurp(list_file()), "[\n  " + quoted(a) + ",\n  " + quoted(b) + "\n]");
    save(lower_a);  // differs only in case: another entry
    // The list was a, A, B. Opening moves B from the end to the front, just as a save would.
    ok("open_project", path_arg(b));
    EXPECT_EQ(ok("get_recent_projects"), list_of({b, lower_a, a}));
}

TEST_F(RecentCommands, TheEleventhProjectPushesTheOldestOut) {
    std::vector<fs::path> paths;
    for (int i = 0; i < 11; ++i) {
        paths.push_back(in_home("p" + std::to_string(i) + ".delva"));
        save(paths.back());
    }
    // With the newest first, p10 leads and p1 is last; p0, the first one saved, has dropped out.
    auto list = parse_recent_projects(slurp(list_file()));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 10u);
    EXPECT_EQ(list->front(), paths[10].string());
    EXPECT_EQ(list->back(), paths[1].string());
}

TEST_F(RecentCommands, VanishedFilesAreLeftOutOfAnswersButStayInTheFile) {
    const fs::path a = in_home("a.delva"), b = in_home("b.delva");
    save(a);
    save(b);
    fs::remove(a);
    // The answer skips the deleted project, while the file still has both entries.
    EXPECT_EQ(ok("get_recent_projects"), list_of({b}));
    EXPECT_EQ(parse_recent_projects(slurp(list_file()))->size(), 2u);
    // Removing a path that is not listed changes nothing, and the vanished project survives the
    // command in the file.
    EXPECT_EQ(ok("remove_recent_project", R"({"path":"/not/listed"})"), list_of({b}));
    EXPECT_EQ(slurp(list_file()), "[\n  " + quoted(b) + ",\n  " + quoted(a) + "\n]");
    // The answer is empty although one entry remains, because that entry's project no longer
    // exists on disk.
    EXPECT_EQ(ok("remove_recent_project", path_arg(b)), "[]");
    EXPECT_EQ(slurp(list_file()), "[\n  " + quoted(a) + "\n]");
}

TEST_F(RecentCommands, AHandWrittenListOfTwelveIsAnsweredWholeUntilTheNextAdd) {
    fs::create_directories(home() / ".delva");
    std::vector<std::string> twelve;
    for (int i = 0; i < 12; ++i) {
        auto p = in_home("h" + std::to_string(i));
        // The projects must exist on disk, or the answer would leave them out.
        spit(p, "");
        twelve.push_back(p.string());
    }
    spit(list_file(), serialize_recent_projects(twelve));
    EXPECT_EQ(parse_recent_projects(ok("get_recent_projects"))->size(), 12u);
    // The limit of ten is applied when a path is added: twelve and the new one make thirteen, and
    // three drop out.
    save(in_home("new.delva"));
    EXPECT_EQ(parse_recent_projects(slurp(list_file()))->size(), 10u);
}

TEST_F(RecentCommands, AMalformedFileReadsEmptyAndIsReplacedByTheNextChange) {
    fs::create_directories(home() / ".delva");
    // An object, a list with a number in it, two documents in a row, a list behind a byte order
    // mark and plain text: none counts as a list of paths.
    for (const char* bad : {"{}", "[\"a\", 1]", "[] []", "\xef\xbb\xbf[]", "not json"}) {
        SCOPED_TRACE(bad);
        spit(list_file(), bad);
        EXPECT_EQ(ok("get_recent_projects"), "[]");
        EXPECT_EQ(slurp(list_file()), bad);  // reading never rewrites it
    }
    // A change starts from the empty list that was read, so even removing an unknown path replaces
    // the malformed text.
    EXPECT_EQ(ok("remove_recent_project", R"({"path":"x"})"), "[]");
    EXPECT_EQ(slurp(list_file()), "[]");
    spit(list_file(), "{}");
    const fs::path a = in_home("a.delva");
    save(a);
    EXPECT_EQ(slurp(list_file()), "[\n  " + quoted(a) + "\n]");
}

TEST_F(RecentCommands, ClearWritesAnEmptyListButNeverCreatesOne) {
    EXPECT_EQ(ok("clear_recent_projects"), "null");
    EXPECT_FALSE(fs::exists(list_file()));
    save(in_home("a.delva"));
    EXPECT_EQ(ok("clear_recent_projects"), "null");
    EXPECT_EQ(slurp(list_file()), "[]");
    EXPECT_EQ(ok("get_recent_projects"), "[]");
}

TEST_F(RecentCommands, WithoutHomeThereIsNoListAndSavingStillWorks) {
    const fs::path p = in_home("nohome.delva");
    // Lives to the end of the test, so every command below runs without HOME.
    WithoutHome unset;
    EXPECT_EQ(ok("get_recent_projects"), "[]");
    EXPECT_EQ(ok("remove_recent_project", path_arg(p)), "[]");
    EXPECT_EQ(ok("clear_recent_projects"), "null");
    save(p);
    ok("open_project", path_arg(p));
    EXPECT_TRUE(fs::exists(p));
    EXPECT_FALSE(fs::exists(home() / ".delva"));
}

TEST_F(RecentCommands, AListThatCannotBeWrittenNeverFailsASaveOrAnOpen) {
    // ".delva" is a file, so neither the folder nor the list can be made.
    spit(home() / ".delva", "in the way");
    const fs::path p = in_home("p.delva");
    save(p);
    ok("open_project", path_arg(p));
    // A list whose parent is a file reads as empty, like one that does not exist, and not as a
    // read failure.
    EXPECT_EQ(ok("get_recent_projects"), "[]");
}

TEST_F(RecentCommands, AFailedOpenOrSaveLeavesTheListAlone) {
    const fs::path a = in_home("a.delva");
    save(a);
    // Compared as text, so a change in order or layout would show as well as a new entry.
    const std::string before = slurp(list_file());
    refused("open_project", path_arg(in_home("missing.delva")));
    refused("save_project_as", path_arg(in_home("no/such/folder.delva")));
    EXPECT_EQ(slurp(list_file()), before);
}

TEST_F(RecentCommands, AnUnreadableListFailsTheCommandsThatReadIt) {
    // Creates the list's own path as a folder, so that reading it fails with EISDIR. The answer is
    // the system's text for that error, quoted as a JSON string.
    fs::create_directories(list_file());  // a folder where the file should be
    std::string answer = refused("get_recent_projects");
    EXPECT_EQ(answer, "\"" + files::system_error_text(EISDIR) + "\"");
    EXPECT_EQ(refused("remove_recent_project", R"({"path":"x"})"), answer);
}

TEST_F(RecentCommands, APipeOrADeviceAsTheListIsAReadFailureAnsweredAtOnce) {
    fs::create_directories(list_file().parent_path());
    const fs::path p = in_home("p.delva");
    // Puts the project on disk, so that the open inside the loop has something to read.
    save(p);
    // Declared outside the cases so that the pipe made by one of them stays alive through the
    // checks of its round.
    std::unique_ptr<test::NamedPipe> pipe;
    struct Case {
        const char* what;
        std::function<void()> make;
        mode_t kind;
    } cases[] = {
        {"a pipe", [&] { pipe = std::make_unique<test::NamedPipe>(list_file()); }, S_IFIFO},
        {"a link to a device", [&] { fs::create_symlink("/dev/null", list_file()); }, S_IFLNK},
    };
    const std::string unreadable = "\"" + std::string(files::kNotRegularFile) + "\"";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous pipe goes first, then whatever is still at the path, which `make` needs to
        // be free. On a link, remove takes away the link and not its target.
        pipe.reset();
        fs::remove(list_file());
        c.make();
        EXPECT_EQ(refused("get_recent_projects"), unreadable);
        EXPECT_EQ(refused("remove_recent_project", R"({"path":"x"})"), unreadable);
        EXPECT_EQ(refused("clear_recent_projects"), unreadable);
        // The project commands do their work and answer; the list is left as it is.
        save(p);
        ok("open_project", path_arg(p));
        // A command that had put a regular file in place of the pipe or the link would change the
        // kind. For the pipe, nothing may have been written into it either.
        EXPECT_EQ(test::kind_of(list_file()), c.kind);
        if (pipe) {
            EXPECT_EQ(pipe->pending(), "");
        }
    }
}

}  // namespace
}  // namespace delva

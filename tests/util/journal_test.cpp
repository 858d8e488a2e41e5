#include "util/journal.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "state/temp_folder.hpp"
#include "util/files.hpp"
#include "util/planted_journal.hpp"
#include "util/resident_memory.hpp"

namespace delva {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::spit;
using test::journal_entry;
using test::journal_of;
using test::names_in;
using test::temporary;
using test::TempFolder;

// The names in `folder` that a roll-forward sets journals aside under.
std::vector<std::string> set_aside_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const std::string& name : names_in(folder)) {
        if (name.starts_with("delva-export-journal-set-aside-") && name.ends_with(".txt")) names.push_back(name);
    }
    return names;
}

// A journal is followed only for what this program could have written: its own temporary
// files renamed over the files they were made for, beside them, below the journal's folder.
// One rename of any other kind makes the whole journal foreign: it is set aside, visibly, and
// nothing it names is touched, not even the renames that would have been allowed.
TEST(BatchJournal, RollsForwardOnlyOurTemporaryFilesOverTheirOwnTargets) {
    {
        SCOPED_TRACE("our own");
        TempFolder dir;
        spit(dir / temporary("a.xml"), "new a");
        spit(dir / "a.xml", "old a");
        spit(dir / "journal", journal_of({{dir / temporary("a.xml"), dir / "a.xml"},
                                       {dir / temporary("gone"), dir / "gone"}}));  // renamed already
        auto rolled = files::roll_forward(dir / "journal");
        ASSERT_TRUE(rolled.ok()) << rolled.error();
        EXPECT_FALSE(rolled->set_aside);
        EXPECT_EQ(slurp(dir / "a.xml"), "new a");
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.xml"});
        EXPECT_TRUE(files::roll_forward(dir / "journal").ok()) << "no journal, nothing to do";
    }
    struct Case {
        const char* what;
        std::function<std::pair<fs::path, fs::path>(const fs::path& dir)> rename;
    } cases[] = {
        {"not a temporary file", [](const fs::path& d) { return std::pair{d / "secret", d / "victim"}; }},
        {"another folder's", [](const fs::path& d) { return std::pair{d / "sub" / temporary("victim"), d / "victim"}; }},
        {"another target's", [](const fs::path& d) { return std::pair{d / temporary("other.xml"), d / "victim"}; }},
        {"a folder's name as the target", [](const fs::path& d) { return std::pair{d / "sub" / temporary(".."), d / "sub" / ".."}; }},
        {"a folder's name past the system's limit",
         [](const fs::path& d) { return std::pair{d / std::string(300, 'n') / temporary("victim"), d / std::string(300, 'n') / "victim"}; }},
        {"a target's name past the system's limit",
         [](const fs::path& d) { return std::pair{d / temporary(std::string(300, 'n')), d / std::string(300, 'n')}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        fs::create_directories(dir / "sub");
        spit(dir / temporary("a.xml"), "new a");
        spit(dir / "a.xml", "old a");
        spit(dir / "secret", "secret");
        spit(dir / "victim", "victim");
        spit(dir / "sub" / temporary("victim"), "planted");
        spit(dir / temporary("other.xml"), "new other");
        spit(dir / "journal", journal_of({{dir / temporary("a.xml"), dir / "a.xml"}, c.rename(dir.path())}));
        auto rolled = files::roll_forward(dir / "journal");
        ASSERT_TRUE(rolled.ok()) << rolled.error();
        ASSERT_TRUE(rolled->set_aside);
        EXPECT_EQ(rolled->set_aside->parent_path(), dir.path());
        EXPECT_EQ(set_aside_in(dir.path()).size(), 1u);
        EXPECT_FALSE(fs::exists(dir / "journal"));
        EXPECT_EQ(slurp(dir / "a.xml"), "old a");
        EXPECT_EQ(slurp(dir / "secret"), "secret");
        EXPECT_EQ(slurp(dir / "victim"), "victim");
        EXPECT_EQ(slurp(dir / "sub" / temporary("victim")), "planted");
        EXPECT_EQ(slurp(dir / temporary("other.xml")), "new other");
    }
}

// A journal takes its name only once it is whole, so one cut short is none of this program's:
// it is set aside, and the old files stay.
TEST(BatchJournal, AJournalCutShortIsSetAsideWithNothingRenamed) {
    TempFolder dir;
    spit(dir / temporary("a.xml"), "new a");
    spit(dir / "a.xml", "old a");
    const std::string whole = journal_of({{dir / temporary("a.xml"), dir / "a.xml"}});
    for (std::size_t cut : {std::size_t{0}, std::size_t{10}, whole.size() / 2, whole.size() - 1}) {
        spit(dir / "journal", whole.substr(0, cut));
        auto rolled = files::roll_forward(dir / "journal");
        ASSERT_TRUE(rolled.ok()) << cut;
        EXPECT_TRUE(rolled->set_aside) << cut;
        EXPECT_EQ(slurp(dir / "a.xml"), "old a") << cut;
        EXPECT_FALSE(fs::exists(dir / "journal")) << cut;
    }
    EXPECT_EQ(set_aside_in(dir.path()).size(), 4u) << "each under a name of its own";
}

// The record of a killed commit is completed at the next start: the journal it names rolled
// forward when it is there and its own, what is left of its temporary files removed otherwise.
// A record still locked belongs to a commit that runs, in this process or another, and is left
// as it is; and whatever a record says, nothing but its own temporary files is touched.
TEST(BatchJournal, ARecordLeftByAKillIsCompletedAndALockedOneIsLeftAlone) {
    TempFolder dir, home;
    const fs::path records = home / "records";
    auto record = [&](const std::string& name, const fs::path& journal, const std::string& journal_text) {
        fs::create_directories(records);
        spit(records / name, "delva-pending 1\n" + journal_entry(journal) + journal_text);
    };
    fs::create_directories(dir / "renamed" / "sub");
    fs::create_directories(dir / "never-journaled");
    fs::create_directories(dir / "running");

    // Killed after its journal: the new files land.
    const fs::path renamed = dir / "renamed";
    spit(renamed / "a.xml", "old a");
    spit(renamed / temporary("a.xml"), "new a");
    spit(renamed / "sub" / "b.jpg", "old b");
    spit(renamed / "sub" / temporary("b.jpg"), "new b");
    const std::string renamed_journal =
        journal_of({{renamed / temporary("a.xml"), renamed / "a.xml"}, {renamed / "sub" / temporary("b.jpg"), renamed / "sub" / "b.jpg"}});
    spit(renamed / ".journal", renamed_journal);
    record("1.pending", renamed / ".journal", renamed_journal);

    // Killed before its journal: the old files stay, the temporary files go, and so does a
    // file the record names that is not one of them.
    const fs::path never = dir / "never-journaled";
    spit(never / "c.xml", "old c");
    spit(never / temporary("c.xml"), "new c");
    spit(never / "keep", "keep");
    record("2.pending", never / ".journal",
           journal_of({{never / temporary("c.xml"), never / "c.xml"}, {never / "keep", never / "c.xml"}}));

    // Running: its record is locked.
    const fs::path running = dir / "running";
    spit(running / "d.xml", "old d");
    spit(running / temporary("d.xml"), "new d");
    const std::string running_journal = journal_of({{running / temporary("d.xml"), running / "d.xml"}});
    spit(running / ".journal", running_journal);
    record("3.pending", running / ".journal", running_journal);
    const int lock = ::open((records / "3.pending").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);

    // Its folder gone: nothing is left to complete.
    record("4.pending", dir / "gone" / ".journal", journal_of({{dir / "gone" / temporary("e.xml"), dir / "gone" / "e.xml"}}));
    spit(records / "not-a-record.pending", "anything");

    ASSERT_TRUE(files::complete_recorded(records).ok());
    EXPECT_EQ(slurp(renamed / "a.xml"), "new a");
    EXPECT_EQ(slurp(renamed / "sub" / "b.jpg"), "new b");
    EXPECT_EQ(names_in(renamed), (std::vector<std::string>{"a.xml", "sub"}));
    EXPECT_EQ(names_in(renamed / "sub"), std::vector<std::string>{"b.jpg"});
    EXPECT_EQ(slurp(never / "c.xml"), "old c");
    EXPECT_EQ(names_in(never), (std::vector<std::string>{"c.xml", "keep"}));
    EXPECT_EQ(names_in(running), (std::vector<std::string>{temporary("d.xml"), ".journal", "d.xml"}));
    EXPECT_EQ(slurp(running / "d.xml"), "old d");
    EXPECT_EQ(names_in(records), std::vector<std::string>{"3.pending"});

    ::close(lock);
    ASSERT_TRUE(files::complete_recorded(records).ok());
    EXPECT_EQ(slurp(running / "d.xml"), "new d");
    EXPECT_TRUE(fs::is_empty(records));
    EXPECT_TRUE(files::complete_recorded(home / "none").ok()) << "no records, nothing to do";

    // A folder in the journal's place is no journal of this program: the record goes with its
    // temporary files, and the export folder's next export sets that folder aside.
    const fs::path replaced = dir / "replaced";
    fs::create_directories(replaced / ".journal");
    spit(replaced / temporary("f.xml"), "new f");
    record("5.pending", replaced / ".journal", journal_of({{replaced / temporary("f.xml"), replaced / "f.xml"}}));
    ASSERT_TRUE(files::complete_recorded(records).ok());
    EXPECT_TRUE(fs::is_empty(records));
    EXPECT_EQ(names_in(replaced), std::vector<std::string>{".journal"});

    // A journal's folder that cannot be reached now (here a loop of links) may be reachable
    // next time: the record stays for the next start, and the temporary files with it.
    const fs::path unreachable = dir / "unreachable";
    fs::create_directories(unreachable);
    fs::create_directory_symlink(dir / "loop-b", dir / "loop-a");
    fs::create_directory_symlink(dir / "loop-a", dir / "loop-b");
    spit(unreachable / temporary("g.xml"), "new g");
    record("6.pending", dir / "loop-a" / ".journal", journal_of({{dir / "loop-a" / temporary("g.xml"), dir / "loop-a" / "g.xml"}}));
    EXPECT_FALSE(files::complete_recorded(records).ok());
    EXPECT_EQ(names_in(records), std::vector<std::string>{"6.pending"});
}

// Below the journal's folder the roll-forward enters each folder itself, never through a link:
// a folder swapped for a link to another one since the commit leads no rename there, and such
// a journal, which can never be completed, is set aside rather than blocking the folder.
TEST(BatchJournal, RollingForwardNeverFollowsALinkBelowTheJournalsFolder) {
    TempFolder dir, elsewhere;
    spit(elsewhere / "b.jpg", "elsewhere's b");
    spit(elsewhere / temporary("b.jpg"), "planted");
    fs::create_directory_symlink(elsewhere.path(), dir / "sub");
    spit(dir / "journal", journal_of({{dir / "sub" / temporary("b.jpg"), dir / "sub" / "b.jpg"}}));
    auto rolled = files::roll_forward(dir / "journal");
    ASSERT_TRUE(rolled.ok()) << rolled.error();
    EXPECT_TRUE(rolled->set_aside);
    EXPECT_EQ(slurp(elsewhere / "b.jpg"), "elsewhere's b");
    EXPECT_EQ(slurp(elsewhere / temporary("b.jpg")), "planted");
    EXPECT_FALSE(fs::exists(dir / "journal"));
}

// Reading and following a journal costs in proportion to its size: renames thousands of
// folders deep (the folders need not exist) once cost memory and time that grew as the square
// of the depth, gigabytes for a journal of kilobytes, with the export's lock held throughout.
// Here 1,000 of them, each 2,000 folders deep in folders of their own, are followed within
// 64 MiB and a few seconds of processor time in a process of their own; a path past the
// system's limit makes the journal foreign.
TEST(BatchJournal, ADeepJournalCostsInProportionToItsSize) {
    if (test::kUnderSanitizers) GTEST_SKIP() << "the sanitizers' own memory hides the bound";
    TempFolder dir;
    spit(dir / "a.xml", "old a");
    spit(dir / temporary("a.xml"), "new a");
    // Each in a chain of its own: the chains share no folder.
    auto deep = [&](std::size_t depth, std::size_t i) {
        std::string folder = (dir / std::to_string(i)).native();
        for (std::size_t d = 0; d < depth; ++d) folder += "/d";
        return fs::path(folder);
    };
    std::string text = "delva-renames 1\n" + journal_entry(dir / temporary("a.xml")) + journal_entry(dir / "a.xml");
    for (std::size_t i = 0; i < 1000; ++i) {
        text += journal_entry(deep(2000, i) / temporary("f.xml")) + journal_entry(deep(2000, i) / "f.xml");
    }
    spit(dir / "journal", text + "end\n");
    fs::create_directories(dir / "0" / "d" / "d");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(test::run_within(std::uint64_t{64} << 20,
                                 [&] {
                                     const rlimit cpu{10, 10};
                                     ::setrlimit(RLIMIT_CPU, &cpu);
                                     auto rolled = files::roll_forward(dir / "journal");
                                     return rolled.ok() && !rolled->set_aside && slurp(dir / "a.xml") == "new a";
                                 }),
                ::testing::ExitedWithCode(0), "");

    spit(dir / "journal", journal_of({{deep(2100, 0) / temporary("f.xml"), deep(2100, 0) / "f.xml"}}));
    auto rolled = files::roll_forward(dir / "journal");
    ASSERT_TRUE(rolled.ok()) << rolled.error();
    EXPECT_TRUE(rolled->set_aside) << "past the system's limit";
}

}  // namespace
}  // namespace delva

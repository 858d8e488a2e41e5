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
using test::account;
using test::UnwritableFolder;

constexpr std::string_view kNothingWritten = " Nada desta exportação foi escrito.";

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

// A rename is made only where the account it is made for could make it: a temporary file of
// the user's own, or, without the sticky bit, of the account whose journal it is (a colleague
// in a folder shared through a group). Another account's journal in a sticky folder is left
// as it is, its files untouched, and the answer says whose it is and who completes it; a
// journal that names a third account's file, or another account's file in the user's own
// journal, can never be completed and is set aside.
TEST(BatchJournal, AnotherAccountsRenamesAreMadeOnlyWhereThatAccountCouldMakeThem) {
    if (::geteuid() != 0) GTEST_SKIP() << "another account's files are made as root";
    const uid_t user = ::geteuid();
    constexpr uid_t kColleague = 65534;
    constexpr uid_t kThird = 4242;
    enum class Outcome { Followed, Left, SetAside };
    struct Case {
        const char* what;
        mode_t mode;         // of the folder the files are in
        bool below = false;  // in a folder of its own below the journal's, which is shared through a group
        uid_t journal;
        uid_t temporary;
        Outcome outcome;
    } cases[] = {
        {"a colleague's, in a folder shared through a group", 02775, false, kColleague, kColleague, Outcome::Followed},
        {"the user's own, in a sticky folder", 01777, false, user, user, Outcome::Followed},
        {"the user's own file in another account's journal", 02775, false, kColleague, user, Outcome::Followed},
        {"another account's, in a sticky folder", 01777, false, kColleague, kColleague, Outcome::Left},
        {"another account's, in a sticky folder below", 01777, true, kColleague, kColleague, Outcome::Left},
        {"a third account's file in a colleague's journal", 02775, false, kColleague, kThird, Outcome::SetAside},
        {"another account's file in the user's own journal", 01777, false, user, kColleague, Outcome::SetAside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        const fs::path files = c.below ? dir / "sub" : dir.path();
        fs::create_directories(files);
        ASSERT_EQ(::chmod(dir.path().c_str(), c.below ? 02775 : c.mode), 0);
        ASSERT_EQ(::chmod(files.c_str(), c.mode), 0);
        spit(files / "notes.txt", "the user's notes");
        spit(files / temporary("notes.txt"), "another text");
        ASSERT_EQ(::chown((files / temporary("notes.txt")).c_str(), c.temporary, -1), 0);
        spit(dir / "journal", journal_of({{files / temporary("notes.txt"), files / "notes.txt"}}));
        ASSERT_EQ(::chown((dir / "journal").c_str(), c.journal, -1), 0);

        auto rolled = files::roll_forward(dir / "journal");
        if (c.outcome == Outcome::Left) {
            ASSERT_FALSE(rolled.ok());
            EXPECT_EQ(rolled.error(), test::left_for_its_owner(dir.path(), dir / "journal", account(kColleague)));
            EXPECT_TRUE(fs::exists(dir / "journal"));
            EXPECT_EQ(slurp(files / temporary("notes.txt")), "another text");
        } else {
            ASSERT_TRUE(rolled.ok()) << rolled.error();
            EXPECT_EQ(rolled->set_aside.has_value(), c.outcome == Outcome::SetAside);
            EXPECT_FALSE(fs::exists(dir / "journal"));
        }
        EXPECT_EQ(slurp(files / "notes.txt"), c.outcome == Outcome::Followed ? "another text" : "the user's notes");
    }
}

// A temporary file with another name elsewhere is never renamed: the target would become that
// other file, one inode with two names, which whoever holds the other name could change at
// will. Such a journal can never be completed and is set aside; a missing target stays missing.
TEST(BatchJournal, AHardLinkedTemporaryFileIsNeverRenamed) {
    TempFolder dir, elsewhere;
    spit(elsewhere / "other", "elsewhere's text");
    spit(dir / "notes.txt", "the user's notes");
    for (const char* target : {"notes.txt", "new.txt"}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(::link((elsewhere / "other").c_str(), (dir / temporary(target)).c_str()), 0);
        spit(dir / "journal", journal_of({{dir / temporary(target), dir / target}}));
        auto rolled = files::roll_forward(dir / "journal");
        ASSERT_TRUE(rolled.ok()) << rolled.error();
        EXPECT_TRUE(rolled->set_aside);
        EXPECT_EQ(slurp(dir / "notes.txt"), "the user's notes");
        EXPECT_FALSE(fs::exists(dir / "new.txt"));
        EXPECT_TRUE(fs::exists(dir / temporary(target)));
    }
    struct stat st {};
    ASSERT_EQ(::stat((elsewhere / "other").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 3u);
}

int refuse_setting_aside(const fs::path& target) {
    return target.filename().string().starts_with("delva-export-journal-set-aside-") ? EPERM : 0;
}

// A journal that is not to be followed and cannot be moved aside blocks the folder: the answer
// says whose it is and why, and who may remove it, never asking this user to delete what the
// folder may not let them; nothing of this export is written.
TEST(BatchJournal, AJournalThatCannotBeSetAsideSaysWhoMayRemoveIt) {
    struct Reset {
        ~Reset() { files::testing::fail_renames(nullptr); }
    } reset;
    files::testing::fail_renames(refuse_setting_aside);
    std::vector<uid_t> owners = {::geteuid()};
    if (::geteuid() == 0) owners.push_back(65534);
    for (const uid_t owner : owners) {
        SCOPED_TRACE(owner);
        TempFolder dir;
        spit(dir / "journal", "delva-renames 1\n");
        ASSERT_EQ(::chown((dir / "journal").c_str(), owner, -1), 0);
        auto rolled = files::roll_forward(dir / "journal");
        ASSERT_FALSE(rolled.ok());
        const bool own = owner == ::geteuid();
        EXPECT_EQ(rolled.error(), "Não foi possível concluir a exportação anterior para " + dir.path().string() +
                                      ": o diário " + (dir / "journal").string() +
                                      (own ? "" : ", de " + account(owner) + ",") +
                                      " não é para seguir (não é um diário de mudanças de nome completo) e não pôde ser "
                                      "posto de parte: " +
                                      files::system_error_text(EPERM) + ". " +
                                      (own ? "Pode apagá-lo quem tiver permissão para apagar ficheiros nesta pasta."
                                           : "Pode apagá-lo " + account(owner) +
                                                 " ou quem mais tiver permissão para apagar ficheiros nesta pasta.") +
                                      std::string(kNothingWritten));
        EXPECT_TRUE(fs::exists(dir / "journal"));
    }
}

// A commit's record names its folders and its tag before its first temporary file: a commit
// that failed where its files could not be removed (a folder turned read-only) leaves the
// record, and the next start, once the folder lets them go, removes those files and nothing
// else: not another write's temporary file of the same target, not a running commit's, not
// the user's files.
TEST(BatchJournal, ACommitsRecordTakesWhatItLeftAndNothingElse) {
    TempFolder dir, home;
    const fs::path records = home / "records";
    fs::create_directories(dir / "sub");
    spit(dir / "keep.txt", "the user's");
    spit(dir / "sub" / temporary("b.jpg"), "another write's");
    auto running = files::CommitRecord::create(records);
    ASSERT_TRUE(running.ok()) << running.error();
    std::optional<files::AtomicFile> theirs;
    {
        auto staged = files::AtomicFileBatch::stage(dir / "sub" / "c.xml", *running);
        ASSERT_TRUE(staged.ok());
        theirs.emplace(std::move(staged).value());
    }
    {
        std::optional<UnwritableFolder> read_only;  // outlives the files
        auto record = files::CommitRecord::create(records);
        ASSERT_TRUE(record.ok()) << record.error();
        auto a = files::AtomicFileBatch::stage(dir / "a.xml", *record);
        auto b = files::AtomicFileBatch::stage(dir / "sub" / "b.jpg", *record);
        ASSERT_TRUE(a.ok() && b.ok());
        EXPECT_EQ(names_in(records).size(), 2u);
        read_only.emplace(dir / "sub");
        if (!read_only->ok()) GTEST_SKIP() << "no folder can be made read-only here";
        // Given up: a's temporary file goes, b's cannot.
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"keep.txt", "sub"}));
    EXPECT_EQ(names_in(dir / "sub").size(), 3u);
    EXPECT_EQ(names_in(records).size(), 2u) << "the record of the one that could not go stays";

    ASSERT_TRUE(files::complete_recorded(records).ok());
    EXPECT_EQ(names_in(dir / "sub").size(), 2u);
    EXPECT_EQ(slurp(dir / "sub" / temporary("b.jpg")), "another write's");
    EXPECT_EQ(names_in(records).size(), 1u) << "the running commit's";
    theirs.reset();
    running->reset();
    EXPECT_TRUE(fs::is_empty(records));
    EXPECT_EQ(names_in(dir / "sub"), std::vector<std::string>{temporary("b.jpg")});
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

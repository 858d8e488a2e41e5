/*
 * Checks whole-file and limited reads, atomic replacement, appending, batched writes and the
 * lookup of paths inside a folder, against real files on disk. A test prepares a TempFolder, calls
 * into files::, then compares both the returned result and what is left behind; because names_in
 * lists the whole folder, a forgotten temporary file shows up as an extra name. Batches are filled
 * with add and take effect at a commit, so the tests look at the folder before, after and without
 * that last step. The injected write fault outlives the call that sets it, so tests that use it
 * also hold a FaultReset.
 */
#include "util/files.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "state/temp_folder.hpp"

namespace delva {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::spit;
using test::names_in;
using test::TempFolder;

// Gives the permission bits alone: the mask 07777 drops the file type, so the result compares
// directly with values such as 0640. It follows links, and gives 0 when stat fails because `st`
// starts zeroed.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Switches the injected fault off when the test ends. A failed ASSERT returns from the test at
// once, so a plain call on the last line could be skipped and the fault would reach the tests that
// run next.
struct FaultReset {
    ~FaultReset() { files::testing::fail_atomic_writes_after(std::nullopt); }
};

TEST(ReadFile, GivesTheWholeFileOrTheSystemsText) {
    TempFolder dir;
    // The length is given because the bytes hold a NUL: without it the string would end after "a".
    // The CR LF pair and 0xff show that nothing is translated or decoded on the way.
    std::string bytes("a\0b\r\n\xff", 6);
    spit(dir / "f", bytes);
    auto got = files::read_file(dir / "f");
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, bytes);

    auto missing = files::read_file(dir / "nope");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), files::system_error_text(ENOENT));

    // A folder can be opened for reading on Linux and only the read fails, so this covers an error
    // that comes later than the missing file's.
    auto folder = files::read_file(dir.path());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), files::system_error_text(EISDIR));
}

TEST(ReadRegularFile, RefusesPipesDevicesAndFilesPastTheLimitWithoutReadingThem) {
    TempFolder dir;
    spit(dir / "f", "0123456789");
    // The limit is inclusive: ten bytes pass with a limit of 10, and the first case below refuses
    // the same file with a limit of 9.
    EXPECT_EQ(files::read_regular_file(dir / "f", 10).value(), "0123456789");

    // The first three cases expect the system's own text, while the device expects the fixed "not
    // a regular file" message; a folder therefore keeps its more precise EISDIR text.
    struct Case {
        const char* what;
        fs::path path;
        std::uint64_t limit;
        std::string message;
    } cases[] = {
        {"one byte past the limit", dir / "f", 9, files::system_error_text(EFBIG)},
        {"missing", dir / "nope", 100, files::system_error_text(ENOENT)},
        {"a folder", dir.path(), 100, files::system_error_text(EISDIR)},
        {"a device that never ends", "/dev/zero", 100, "não é um ficheiro comum"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = files::read_regular_file(c.path, c.limit);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.message);
    }

    // Opening a pipe with no writer would wait forever; it is refused at once.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    auto pipe = files::read_regular_file(dir / "pipe", 100);
    ASSERT_FALSE(pipe.ok());
    EXPECT_EQ(pipe.error(), "não é um ficheiro comum");
}

TEST(AtomicWrite, CreatesANewFileWithTheUsualPermissions) {
    TempFolder dir;
    // umask can only be read by setting it, so a value is put in and the old one restored straight
    // away. With a mask of 022 the new file is expected to have 0666 & ~022 = 0644.
    mode_t mask = ::umask(022);
    ::umask(mask);
    auto r = files::write_file_atomic(dir / "new.delva", "hello");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(slurp(dir / "new.delva"), "hello");
    EXPECT_EQ(mode_of(dir / "new.delva"), 0666 & ~mask);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"new.delva"});
}

TEST(AtomicWrite, ReplacingKeepsTheOldFilesPermissions) {
    TempFolder dir;
    spit(dir / "p", "old");
    ::chmod((dir / "p").c_str(), 0640);
    // 0640 is not what a new file gets under the common mask of 022 (0644), so a replacement that
    // forgot to carry the old mode over would be noticed below.
    ASSERT_TRUE(files::write_file_atomic(dir / "p", "new").ok());
    EXPECT_EQ(slurp(dir / "p"), "new");
    EXPECT_EQ(mode_of(dir / "p"), 0640u);
}

TEST(AtomicWrite, ASymbolicLinkStaysALinkAndItsTargetIsReplaced) {
    TempFolder dir;
    fs::create_directory(dir / "real");
    spit(dir / "real" / "p.delva", "old");
    fs::create_symlink("real/p.delva", dir / "link.delva");  // relative to the link's folder

    ASSERT_TRUE(files::write_file_atomic(dir / "link.delva", "new").ok());
    // is_symlink looks at the link itself, so this fails if the rename had put a regular file in
    // the link's place.
    EXPECT_TRUE(fs::is_symlink(dir / "link.delva"));
    EXPECT_EQ(slurp(dir / "real" / "p.delva"), "new");
    // The temporary file was made beside the real file, so nothing is left beside the link.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"link.delva", "real"}));
    EXPECT_EQ(names_in(dir / "real"), std::vector<std::string>{"p.delva"});
}

TEST(AtomicWrite, AChainOfLinksAndADanglingLinkAreFollowed) {
    TempFolder dir;
    // The chain mixes both kinds of link: a points to b by an absolute path, b to c by a relative
    // one. The resolved target is dir/c although nothing exists there, and the write then creates
    // it.
    fs::create_symlink(dir / "b", dir / "a");
    fs::create_symlink("c", dir / "b");  // c does not exist yet
    EXPECT_EQ(files::resolve_write_target(dir / "a"), dir / "c");
    ASSERT_TRUE(files::write_file_atomic(dir / "a", "x").ok());
    EXPECT_TRUE(fs::is_symlink(dir / "a"));
    EXPECT_TRUE(fs::is_symlink(dir / "b"));
    EXPECT_EQ(slurp(dir / "c"), "x");
}

TEST(AtomicWrite, AFailureWhileWritingLeavesTheOldFileByteForByte) {
    TempFolder dir;
    FaultReset reset;
    const std::string old(100000, 'o');
    spit(dir / "p", old);
    // Bytes let through before the fault: none, one, 4096, and 99999, one short of the old file's
    // length. All are below the 200000 bytes being written, so the write fails in each round.
    for (std::uint64_t after : {0ull, 1ull, 4096ull, 99999ull}) {
        files::testing::fail_atomic_writes_after(after);
        auto r = files::write_file_atomic(dir / "p", std::string(200000, 'n'));
        ASSERT_FALSE(r.ok()) << after;
        EXPECT_EQ(r.error().stage, files::WriteFailure::Stage::Write);
        EXPECT_EQ(r.error().message, files::system_error_text(ENOSPC));
        EXPECT_EQ(slurp(dir / "p"), old);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"p"});
    }
}

TEST(AtomicWrite, AFolderThatCannotBeWrittenFailsAtCreationAndChangesNothing) {
    TempFolder dir;
    spit(dir / "p", "old");
    {
        // Only the folder refuses new entries; p itself can still be written. An overwrite in
        // place would succeed here, so the failure at the Create stage shows that a new file is
        // made beside the target. The block ends the lock before TempFolder has to remove the
        // folder.
        test::UnwritableFolder locked(dir.path());
        if (!locked.ok()) GTEST_SKIP() << "cannot make a folder unwritable here";
        auto r = files::write_file_atomic(dir / "p", "new");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().stage, files::WriteFailure::Stage::Create);
        EXPECT_FALSE(r.error().message.empty());
    }
    EXPECT_EQ(slurp(dir / "p"), "old");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"p"});
}

TEST(AtomicWrite, AMissingFolderAndAFolderTargetFail) {
    TempFolder dir;
    auto missing = files::write_file_atomic(dir / "no" / "p", "x");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().stage, files::WriteFailure::Stage::Create);
    EXPECT_EQ(missing.error().message, files::system_error_text(ENOENT));

    fs::create_directory(dir / "d");
    // For a folder as target only the refusal is fixed here, not its stage or text; the folder
    // must also survive, with no temporary file inside it.
    auto folder = files::write_file_atomic(dir / "d", "x");
    ASSERT_FALSE(folder.ok());
    EXPECT_TRUE(fs::is_directory(dir / "d"));
    EXPECT_TRUE(fs::is_empty(dir / "d"));
}

TEST(AtomicWrite, APathThatNamesNoFileFailsBeforeAnythingIsMade) {
    TempFolder dir;
    fs::create_directory(dir / "d");
    // An empty path, an existing folder with a trailing slash, and a missing name with a trailing
    // slash: in all three the last component of the path is empty, so there is no file name to
    // replace.
    const fs::path names_no_file[] = {fs::path(), (dir / "d").string() + "/", (dir / "new").string() + "/"};
    for (const auto& target : names_no_file) {
        SCOPED_TRACE(target.string());
        auto r = files::write_file_atomic(target, "x");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().stage, files::WriteFailure::Stage::Create);
    }
    EXPECT_TRUE(fs::is_empty(dir / "d"));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"d"});
    // Nothing was made in the working folder either.
    for (auto& e : fs::directory_iterator(fs::current_path())) {
        // An empty path has no parent folder, so a temporary file made "beside" it would land in
        // the working folder. The folder may hold other things, so only names of the temporary's
        // form count.
        const std::string name = e.path().filename().string();
        EXPECT_FALSE(name.starts_with(".delva-") && name.ends_with(".tmp")) << e.path();
    }
}

TEST(AtomicWrite, OnlyARegularFileIsEverReplaced) {
    TempFolder dir;
    const test::NamedPipe pipe(dir / "pipe");
    // Making a device node usually needs privileges. When it fails, the device cases are passed
    // over and the pipe cases still run.
    const bool device = test::make_null_device(dir / "device");
    fs::create_symlink(dir / "pipe", dir / "link-to-pipe");
    fs::create_symlink(dir / "device", dir / "link-to-device");
    struct Case {
        const char* what;
        fs::path target;
        // What must still be at the target afterwards, links not followed: a link has to stay a
        // link, not merely lead to something of the right kind.
        mode_t kind;
    } cases[] = {
        {"a pipe", dir / "pipe", S_IFIFO},
        {"a link to a pipe", dir / "link-to-pipe", S_IFLNK},
        {"a device", dir / "device", S_IFCHR},
        {"a link to a device", dir / "link-to-device", S_IFLNK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!device && c.target.string().find("device") != std::string::npos) continue;
        auto r = files::write_file_atomic(c.target, "bytes");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().stage, files::WriteFailure::Stage::Create);
        EXPECT_EQ(r.error().message, files::kNotRegularFile);
        EXPECT_EQ(test::kind_of(c.target), c.kind);
    }
    // The case for the link looked only at the link, so the pipe behind it is checked again once
    // all the writes have been tried. An empty pending() shows that no bytes went through either
    // path.
    EXPECT_EQ(test::kind_of(dir / "pipe"), S_IFIFO);
    EXPECT_EQ(pipe.pending(), "");
    // Kept in sorted order to match names_in, which is why "device" goes in at the front. The link
    // to the device is listed even when the device could not be made, since a dangling link is
    // still an entry.
    std::vector<std::string> expected = {"link-to-device", "link-to-pipe", "pipe"};
    if (device) expected.insert(expected.begin(), "device");
    EXPECT_EQ(names_in(dir.path()), expected);
    // Skipped only at the end, so that the pipe checks above have already run and any failure in
    // them still counts.
    if (!device) GTEST_SKIP() << "cannot make a device node here; the pipes were checked";
}

TEST(AppendToFile, CreatesThenAppends) {
    TempFolder dir;
    ASSERT_TRUE(files::append_to_file(dir / "log", "a\n").ok());
    ASSERT_TRUE(files::append_to_file(dir / "log", "b\n").ok());
    EXPECT_EQ(slurp(dir / "log"), "a\nb\n");
    // A missing log file is created, but a missing folder is not.
    EXPECT_FALSE(files::append_to_file(dir / "no" / "log", "x").ok());
}

TEST(AppendToFile, RefusesAPipeOrADeviceWithoutWaitingOrWriting) {
    TempFolder dir;
    const test::NamedPipe pipe(dir / "pipe");
    // A link to the system's own device: the refusal must come from what the link leads to, and
    // the link must still be there afterwards.
    fs::create_symlink("/dev/null", dir / "null");
    for (const char* name : {"pipe", "null"}) {
        SCOPED_TRACE(name);
        auto r = files::append_to_file(dir / name, "line\n");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), files::kNotRegularFile);
    }
    EXPECT_EQ(pipe.pending(), "");
    EXPECT_EQ(test::kind_of(dir / "null"), S_IFLNK);
}

TEST(PathExists, SeesFilesAndFoldersButNotDanglingLinks) {
    TempFolder dir;
    spit(dir / "f", "");
    // The link exists but its target was never made, so the answer depends on the target and not
    // on the link's own entry.
    fs::create_symlink(dir / "gone", dir / "l");
    EXPECT_TRUE(files::path_exists(dir / "f"));
    EXPECT_TRUE(files::path_exists(dir.path()));
    EXPECT_FALSE(files::path_exists(dir / "l"));
    EXPECT_FALSE(files::path_exists(dir / "gone"));
}

// A batch replaces all its files or, when one of them fails before the renames, none: the
// old files before and after the failing one keep their bytes and no temporary file stays.
TEST(AtomicFileBatch, WritesAllOrLeavesEveryOldFileAndNoTemporary) {
    FaultReset reset;
    struct Case {
        const char* what;
        std::optional<std::uint64_t> fail_after;  // fault injection: each write fails past this
        bool fifo_in_middle;
        bool missing_folder_in_middle;
        bool ok;
    };
    const Case cases[] = {
        {"all written", std::nullopt, false, false, true},
        {"the middle file fills the disk", 100, false, false, false},
        {"a pipe in the middle", std::nullopt, true, false, false},
        {"a missing folder in the middle", std::nullopt, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        fs::create_directory(dir / "sub");
        spit(dir / "a", "old a");
        spit(dir / "sub" / "c", "old c");
        ::chmod((dir / "a").c_str(), 0640);
        // b exists in all four cases, as a pipe or as an old file, even when the middle target
        // lies in the missing folder. That is why the final listing can be the same for every
        // case.
        if (c.fifo_in_middle) ASSERT_EQ(::mkfifo((dir / "b").c_str(), 0600), 0);
        else spit(dir / "b", "old b");
        const fs::path middle = c.missing_folder_in_middle ? dir / "nowhere" / "b" : dir / "b";
        const std::string big(1000, 'B');  // only this one passes the fault's 100 bytes

        files::testing::fail_atomic_writes_after(c.fail_after);
        files::AtomicFileBatch batch;
        // Each step runs only if the one before succeeded, so `result` keeps the first failure
        // whether an add or the commit reports it. The checks below do not depend on which of them
        // does.
        Result<void, files::BatchWriteFailure> result = batch.add(dir / "a", "new a");
        if (result.ok()) result = batch.add(middle, big);
        if (result.ok()) result = batch.add(dir / "sub" / "c", "new c");
        if (result.ok()) result = batch.commit();
        files::testing::fail_atomic_writes_after(std::nullopt);

        EXPECT_EQ(result.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(slurp(dir / "a"), "new a");
            EXPECT_EQ(slurp(dir / "b"), big);
            EXPECT_EQ(slurp(dir / "sub" / "c"), "new c");
            EXPECT_EQ(mode_of(dir / "a"), 0640u);
        } else {
            // The index counts from zero in the order of the adds: a is 0, the middle file 1,
            // sub/c 2. The target is compared with the path as it was given to add.
            EXPECT_EQ(result.error().index, 1u);
            EXPECT_EQ(result.error().target, middle);
            EXPECT_EQ(slurp(dir / "a"), "old a");
            EXPECT_EQ(slurp(dir / "sub" / "c"), "old c");
            // Reading b when it is a pipe would block, as nothing has it open for writing; with
            // the missing folder, b was not a target of the batch.
            if (!c.fifo_in_middle && !c.missing_folder_in_middle) {
                EXPECT_EQ(slurp(dir / "b"), "old b");
            }
        }
        if (c.fifo_in_middle) {
            EXPECT_TRUE(fs::is_fifo(dir / "b"));
            EXPECT_EQ(result.error().failure.message, files::kNotRegularFile);
        }
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a", "b", "sub"}));
        EXPECT_EQ(names_in(dir / "sub"), std::vector<std::string>{"c"});
    }
}

// Files the caller writes itself, on a thread of its own, join the batch's flush and renames;
// one that is never added takes its temporary file with it.
TEST(AtomicFileBatch, TakesFilesItsCallerWroteOnAnyThread) {
    TempFolder dir;
    spit(dir / "a", "old a");
    ::chmod((dir / "a").c_str(), 0640);
    // Optionals let the thread construct the results in place, and let the test destroy `dropped`
    // at a chosen moment.
    std::optional<Result<files::AtomicFile, files::WriteFailure>> a, dropped;
    std::thread writer([&] {
        a.emplace(files::AtomicFileBatch::stage(dir / "a"));
        // An ASSERT here would leave only the lambda, not the test, so the thread checks with
        // EXPECT and the test asserts on the results after the join.
        if (a->ok()) {
            EXPECT_TRUE((*a)->write("new a").ok());
        }
        dropped.emplace(files::AtomicFileBatch::stage(dir / "c"));
    });
    // The join must come before `a` and `dropped` are read: nothing else orders the two threads'
    // access to them.
    writer.join();
    ASSERT_TRUE(a->ok() && dropped->ok());
    // Destroys the staged file for c before the batch exists. The last listing, with only a and b,
    // shows that neither c nor its temporary file stayed.
    dropped.reset();

    files::AtomicFileBatch batch;
    // The staged file is moved into the batch, which from here on carries it to the rename; b
    // takes the other way in, with its bytes given to add.
    ASSERT_TRUE(batch.add(dir / "a", std::move(a->value())).ok());
    ASSERT_TRUE(batch.add(dir / "b", "new b").ok());
    EXPECT_EQ(slurp(dir / "a"), "old a") << "nothing is replaced before the commit";
    ASSERT_TRUE(batch.commit().ok());
    EXPECT_EQ(slurp(dir / "a"), "new a");
    EXPECT_EQ(slurp(dir / "b"), "new b");
    EXPECT_EQ(mode_of(dir / "a"), 0640u);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a", "b"}));
}

// A batch dropped before its commit takes its temporary files with it.
TEST(AtomicFileBatch, AnUncommittedBatchLeavesNothing) {
    TempFolder dir;
    spit(dir / "a", "old");
    {
        // The inner block destroys the batch before the checks. One target has an old file and the
        // other has none, so afterwards a must be unchanged and b must not exist.
        files::AtomicFileBatch batch;
        ASSERT_TRUE(batch.add(dir / "a", "new").ok());
        ASSERT_TRUE(batch.add(dir / "b", "new").ok());
    }
    EXPECT_EQ(slurp(dir / "a"), "old");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a"});
}

// A temporary name is as long whatever the target's, so every name the file system takes
// (255 bytes, however many characters) can be written, alone, in a batch and under a journal;
// the stale temporaries of such a target go at its next write like any other's.
TEST(AtomicWrite, EveryNameTheFileSystemTakesCanBeWritten) {
    // One byte for "a" and 127 times two bytes for "é" in UTF-8 make 255 bytes in 128 characters,
    // so a limit counted in characters would be told apart from one counted in bytes.
    std::string accented = "a";
    for (int i = 0; i < 127; ++i) accented += "é";
    struct Case {
        const char* what;
        std::string name;
        bool fits;
    } cases[] = {
        {"238 bytes", std::string(238, 'n'), true},
        {"255 bytes", std::string(255, 'n'), true},
        {"255 bytes in 128 characters", accented, true},
        {"256 bytes: past the file system's limit", std::string(256, 'n'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        auto alone = files::write_file_atomic(dir / c.name, "alone");
        EXPECT_EQ(alone.ok(), c.fits);
        if (!c.fits) {
            EXPECT_EQ(alone.error().message, files::system_error_text(ENAMETOOLONG));
            EXPECT_TRUE(fs::is_empty(dir.path()));
            continue;
        }
        EXPECT_EQ(slurp(dir / c.name), "alone");

        // The name comes from the same helper module as the real temporaries, so the planted file
        // is one that the next write of this target should recognise as its own leftover.
        const std::string stale = files::testing::temporary_name(c.name, "0123456789ab");
        spit(dir / stale, "left by a killed write");
        // Both times are set to a thousand million seconds after the epoch, in 2001, far older
        // than any write in progress could be.
        const timespec long_ago[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / stale).c_str(), long_ago, 0), 0);
        files::AtomicFileBatch batch;
        ASSERT_TRUE(batch.add(dir / c.name, "in a batch").ok());
        ASSERT_TRUE(batch.commit().ok());
        EXPECT_EQ(slurp(dir / c.name), "in a batch");
        // Only the target may remain: the planted stale file is gone as well as the batch's own
        // temporary.
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{c.name});

        auto folder = files::Folder::open(dir.path());
        ASSERT_TRUE(folder.ok());
        files::AtomicFileBatch journaled;
        ASSERT_TRUE(journaled.add(dir / c.name, "under a journal").ok());
        ASSERT_TRUE(journaled.commit_with_journal({*folder, "journal", nullptr}).ok());
        EXPECT_EQ(slurp(dir / c.name), "under a journal");
        // After a commit that succeeds, neither the journal nor a temporary file stays in the
        // folder.
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{c.name});
    }
}

TEST(FindInside, FollowsLinksAndSaysWhetherTheyStayInTheFolder) {
    using Kind = files::InsideFolder::Kind;
    TempFolder dir, elsewhere;
    fs::create_directories(dir / "src" / "AddPars");
    spit(dir / "src" / "AddPars" / "a.xml", "a");
    spit(elsewhere / "b.xml", "b");
    fs::create_symlink(dir / "src" / "AddPars" / "a.xml", dir / "src" / "AddPars" / "inner.xml");
    fs::create_symlink(elsewhere / "b.xml", dir / "src" / "AddPars" / "outer.xml");
    fs::create_directory_symlink(elsewhere.path(), dir / "src" / "Linked");
    // "src-other" begins with the same letters as "src", so comparing paths as plain text would
    // take its file for one inside the folder. The link prefix.xml leads there and must be
    // Outside.
    fs::create_directories(dir / "src-other");
    spit(dir / "src-other" / "c.xml", "c");
    fs::create_symlink(dir / "src-other" / "c.xml", dir / "src" / "AddPars" / "prefix.xml");
    ASSERT_EQ(::mkfifo((dir / "src" / "AddPars" / "pipe").c_str(), 0600), 0);
    const struct {
        const char* relative;
        Kind kind;
    } cases[] = {
        {"AddPars/a.xml", Kind::Inside},     {"AddPars/inner.xml", Kind::Inside}, {"AddPars/outer.xml", Kind::Outside},
        {"Linked/b.xml", Kind::Outside},     {"AddPars/prefix.xml", Kind::Outside}, {"AddPars/pipe", Kind::Missing},
        {"AddPars", Kind::Missing},          {"AddPars/none.xml", Kind::Missing},
    };
    // Outside means that a regular file was reached but lies elsewhere, whether the link is the
    // file or a folder on the way. A pipe and a folder give Missing, just like a name that does
    // not exist.
    for (const auto& c : cases) EXPECT_EQ(files::find_inside(dir / "src", c.relative).kind, c.kind) << c.relative;
}

}  // namespace
}  // namespace delva

#pragma once

// Whole-file reading and the one safe way to write a user's file.
//
// Every writer of a file the user cares about (projects, the recent list, saved defaults,
// exports) goes through write_file_atomic: the bytes go to a temporary file in the target's
// own folder, are flushed to disk and only then renamed over the target, so a failure at any
// point (full disk, a folder that is not writable, a crash) leaves the old file exactly as
// it was. A symbolic link stays a link: the file it points to is the one replaced. Only a
// regular file is ever replaced: a device, a pipe or a socket at the target (or at the end of
// its links) is refused, since renaming over it would destroy the node and a reader of a pipe
// would wait for ever.
//
// A temporary file is named ".delva-" + 16 hex digits + "-" + 12 hex digits + ".tmp", 40
// bytes whatever the target's name, so that every name the file system accepts (255 bytes)
// can be written. The first digits are a SipHash of the target's name under a fixed key (no
// secret: they only say which target the file belongs to), the last ones random; a write
// under a CommitRecord begins them with the record's tag instead, the same for every
// temporary file of that commit. So the next write of a target finds the temporary files an
// earlier, killed run left of it by their names alone, the next start finds those of a commit
// that never ended by its record, and a journal can be held to renaming a temporary file only
// over the target it was made for.
//
// The temporary file is made and renamed through its folder held open (Folder), never by
// path: once the folder is open, swapping a component of its path for a link cannot send
// the file anywhere else.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace delva::files {

// The failure text for a path that exists but is no regular file (a device, a pipe, a socket).
inline constexpr std::string_view kNotRegularFile = "não é um ficheiro comum";

// The system's text for an errno value ("Permission denied"), valid UTF-8.
std::string system_error_text(int err);

// The whole file. Failure: the system's text.
Result<std::string, std::string> read_file(const std::filesystem::path& path);

// The whole content of a regular file of at most `max_bytes` bytes. Anything else fails
// without being read: a folder, a device or a pipe (which could block the reader or never
// end), and a file that holds or grows past the limit. Failure: the system's text.
// `workers` threads may make a large file's buffer resident before it is read into.
Result<std::string, std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                   unsigned workers = 1);

// A regular file read in parts, under the checks and limit of read_regular_file, for readers
// that parse a large file as it arrives rather than holding it whole.
class RegularFileReader {
public:
    // Failure: the system's text, as read_regular_file gives it.
    static Result<RegularFileReader, std::string> open(const std::filesystem::path& path, std::uint64_t max_bytes);

    RegularFileReader(RegularFileReader&& other) noexcept;
    RegularFileReader& operator=(RegularFileReader&&) = delete;
    ~RegularFileReader();

    // Up to `capacity` bytes into `into`; 0 at the end of the file. Failure: the system's text
    // (that of EFBIG once the file grows past the limit).
    Result<std::size_t, std::string> read(char* into, std::size_t capacity);
    // The file's size when it was opened.
    std::uint64_t size() const { return size_; }

private:
    RegularFileReader(int fd, std::uint64_t size, std::uint64_t max_bytes)
        : fd_(fd), size_(size), max_bytes_(max_bytes) {}
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t max_bytes_ = 0;
    std::uint64_t read_ = 0;
};

// True when the path's metadata can be read (a file, a folder, anything that exists).
bool path_exists(const std::filesystem::path& path);

// A folder held open: what is made, renamed and removed through it stays in it, whatever
// becomes of its path meanwhile (a component swapped for a symbolic link, the folder moved).
class Folder {
    struct Token {};

public:
    // The folder `path` names, its links followed: the place the user chose, fixed from here
    // on. Failure: the errno.
    static Result<std::shared_ptr<const Folder>, int> open(const std::filesystem::path& path);
    // The folder `name` inside this one, never through a link: ENOTDIR for a link, a file or
    // anything else but a folder, EINVAL for a name that is no single component ("", ".",
    // "..", one with a "/"). Missing and `make`: made first (`made` then says so).
    Result<std::shared_ptr<const Folder>, int> child(const std::string& name, bool make, bool* made = nullptr) const;
    // The folder `relative` names below this one, entered one component at a time and never
    // through a link, each folder on the way let go once the next is open: ENOTDIR for a link
    // or a file on the way, EINVAL for an empty, "." or ".." component.
    Result<std::shared_ptr<const Folder>, int> descend(std::string_view relative) const;
    // Removes the folder `name` inside this one when it is empty; best effort.
    void remove_child(const std::string& name) const;

    int fd() const { return fd_; }
    // As it was opened, for messages and journals.
    const std::filesystem::path& path() const { return path_; }

    Folder(Token, int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

private:
    int fd_;
    std::filesystem::path path_;
};

// The record of a commit, for the program's next start should the commit never end (a kill,
// or a failure that could not take its temporary files away): a file in the user's folder of
// records, locked while the commit runs, that exists before the commit's first temporary file
// and names the tag every one of their names carries and each folder they are in, noted
// before the first is made there; a journaled commit adds its journal before writing it. It
// goes once the last of its temporary files is renamed or removed, when the last holder lets
// it go. One that could not be removed, or a commit that stopped once its journal was whole,
// leaves it, unlocked, for complete_recorded() (util/journal.hpp), which removes what is left
// of that commit's own files and nothing else.
class CommitRecord {
    struct Token {};

public:
    // Failure: the folder of records and the system's text.
    static Result<std::shared_ptr<CommitRecord>, std::string> create(const std::filesystem::path& records);

    CommitRecord(Token, std::shared_ptr<const Folder> records, std::string name, int fd, std::string tag);
    CommitRecord(const CommitRecord&) = delete;
    CommitRecord& operator=(const CommitRecord&) = delete;
    ~CommitRecord();

    // The first digits of every temporary name of the commit.
    const std::string& tag() const { return tag_; }
    // Before a temporary file of the commit is made in `folder` (once per folder; many at once
    // cost one flush). Failure: the errno.
    int note_folder(const Folder& folder);
    int note_folders(const std::vector<const Folder*>& folders);
    // Before the journal at `journal` (absolute) is written, with its whole text.
    int note_journal(std::string_view journal, std::string_view text);
    // A temporary file of the commit that could not be removed: the next start removes it.
    void left_behind();
    // The commit stopped once its journal was whole: the next start completes it.
    void keep();

private:
    int append(std::string_view text);

    std::mutex mutex_;
    std::shared_ptr<const Folder> records_;
    std::string name_;
    int fd_ = -1;
    std::string tag_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> noted_;  // device and inode
    bool stays_ = false;
};

// What a write does with a symbolic link at its target's name in a folder held open.
enum class AtLink : std::uint8_t {
    Follow,  // replaces the file the link leads to, as write_file_atomic does
    Refuse,  // fails with the system's text of ELOOP: the write stays in the folder
};

struct WriteFailure {
    enum class Stage : std::uint8_t {
        Create,  // the temporary file could not be made (folder missing, not writable…)
        Write,   // writing or flushing its bytes failed
        Commit,  // replacing the target failed
    };
    Stage stage = Stage::Create;
    std::string message;  // the system's text
};

// Replaces `target` by `bytes` as one step. The new file keeps the permissions (and, when
// allowed, the owner) of the file it replaces; a new file gets the usual 0666 less umask.
// On failure the temporary file is removed and the target is untouched. Temporary files of
// the same target that an earlier run left behind (killed in the middle of a write) are
// removed first.
Result<void, WriteFailure> write_file_atomic(const std::filesystem::path& target,
                                             std::string_view bytes);

// The temporary file of an atomic write, kept open so that a large file can be written as
// it is made (a project archive) instead of being assembled in memory first. Destroyed
// without commit() (a failure, a thrown exception), it removes the temporary file; the
// target is only ever replaced by commit().
class AtomicFile {
public:
    // The same checks and permissions as write_file_atomic; failures are at Stage::Create.
    // Under `record`, the temporary file is the record's until it is renamed or removed.
    static Result<AtomicFile, WriteFailure> create(const std::filesystem::path& target,
                                                   std::shared_ptr<CommitRecord> record = nullptr);

    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&&) = delete;
    ~AtomicFile();

    // At the current position, which starts at 0 and follows the writes.
    Result<void, WriteFailure> write(std::string_view bytes);
    Result<void, WriteFailure> seek(std::uint64_t offset);
    // Flushes, closes and renames over the target. Once only.
    Result<void, WriteFailure> commit();
    // Closes the temporary file unflushed and keeps it for an AtomicFileBatch, whose commit
    // flushes it: many files can wait so without holding a descriptor each. Destroyed before
    // a batch takes it, it still removes the temporary file; it is not written or committed.
    Result<void, WriteFailure> close_unflushed();

private:
    friend class AtomicFileBatch;
    // `clean_stale`: remove an earlier run's temporaries of the target first.
    static Result<AtomicFile, WriteFailure> open(const std::filesystem::path& target, bool clean_stale,
                                                 std::shared_ptr<CommitRecord> record);
    static Result<AtomicFile, WriteFailure> open_in(std::shared_ptr<const Folder> folder, std::string name,
                                                    bool clean_stale, AtLink at_link,
                                                    std::shared_ptr<CommitRecord> record);
    AtomicFile(int fd, std::shared_ptr<const Folder> folder, std::string name, std::string temp,
               std::shared_ptr<CommitRecord> record);
    void abandon();

    int fd_ = -1;
    std::shared_ptr<const Folder> folder_;  // the target's, links resolved
    std::string name_;                      // the target's in it
    std::string temp_;                      // in it; empty once renamed or given to a batch
    std::shared_ptr<CommitRecord> record_;  // none for a write without one
    std::uint64_t written_ = 0;             // for the fault-injection budget
};

// Where a batch of atomic writes failed: the write's place in the batch, its target as given
// and what went wrong.
struct BatchWriteFailure {
    std::size_t index = 0;
    std::filesystem::path target;
    WriteFailure failure;
    // A rename of a journaled commit failed once its journal was whole: the batch is decided,
    // the first `index` of its `total` files are replaced, and the journal, its record and the
    // temporary files still to rename stay for whoever completes them.
    bool interrupted = false;
    std::size_t total = 0;
};

// Many files replaced under the rules of write_file_atomic, with one flush for all of them
// instead of one each (an export that copies a thousand small files would otherwise spend
// most of its time waiting for the disk). add() writes each temporary file beside its
// target, or takes one that the caller wrote itself (opened by stage(), on any thread);
// commit() flushes them together (syncfs, once per file system), renames each over its
// target in the order added and flushes each folder once. A failure of add() or of the
// flush removes every temporary file of the batch and leaves every target as it was; so
// does destroying a batch that was never committed. A rename that fails in commit() (rare:
// its temporary file was made in the same folder) leaves the earlier targets replaced by
// their complete new content and the later ones as they were, with no temporary file behind;
// commit_with_journal (util/journal.hpp) keeps what is needed to complete them instead.
class AtomicFileBatch {
public:
    AtomicFileBatch();
    AtomicFileBatch(const AtomicFileBatch&) = delete;
    AtomicFileBatch& operator=(const AtomicFileBatch&) = delete;
    ~AtomicFileBatch();

    Result<void, BatchWriteFailure> add(const std::filesystem::path& target, std::string_view bytes);
    // The temporary file of `target` for a caller that writes it itself before add(file):
    // the checks and permissions of write_file_atomic, an earlier run's temporaries of the
    // target left to the commit. Touches no batch, so it may run on any thread.
    static Result<AtomicFile, WriteFailure> stage(const std::filesystem::path& target,
                                                  std::shared_ptr<CommitRecord> record = nullptr);
    // The same for `name` in a folder held open: many files of one folder share its
    // descriptor, and none of them can land anywhere else.
    static Result<AtomicFile, WriteFailure> stage_in(std::shared_ptr<const Folder> folder, std::string name,
                                                     AtLink at_link, std::shared_ptr<CommitRecord> record = nullptr);
    // Closes a file opened by stage() unless it is closed already (unflushed: the commit
    // flushes) and stages it.
    Result<void, BatchWriteFailure> add(const std::filesystem::path& target, AtomicFile file);
    Result<void, BatchWriteFailure> commit();
    // Where commit_with_journal keeps its journal: `name` in `folder` (the folder written
    // into, so that whoever writes there next finds it) and, when there is one, in the record
    // the batch's files were staged under, so that the program's next start finds it too.
    struct Journal {
        std::shared_ptr<const Folder> folder;
        std::string name;
        std::shared_ptr<CommitRecord> record;
    };
    // commit() with a journal of the pending renames, written and flushed once every
    // temporary file is, removed once every rename is done. A failure before the journal is
    // whole changes nothing and removes every temporary file of the batch. After it the batch
    // is decided: a kill, or a rename that fails (then `interrupted`), leaves the journal and
    // the temporary files still to rename for roll_forward(), which completes them. So a batch
    // lands whole or not at all, as long as whoever writes there next rolls forward first. The
    // record hears of the journal before it is written and goes after it; a kill or a failed
    // rename leaves it for complete_recorded().
    Result<void, BatchWriteFailure> commit_with_journal(const Journal& journal);
    std::size_t size() const { return staged_.size(); }

private:
    struct Staged {
        std::filesystem::path target;  // as given
        std::shared_ptr<const Folder> folder;  // the target's, links resolved
        std::string name;                      // the target's in it
        std::string temp;                      // in it
        std::shared_ptr<CommitRecord> record;  // what it was staged under, if anything
    };
    // Removes the temporary files from `from` on; a record hears of any that stays.
    void remove_temporaries(std::size_t from);
    void discard();
    // Every folder the batch writes into, once, in the order first met.
    std::vector<const Folder*> touched_folders() const;
    // One flush for every temporary file of the batch; a failure discards the batch.
    Result<void, BatchWriteFailure> flush_staged(const std::vector<const Folder*>& folders);
    // Renames the temporary files over their targets in order; where it stopped and why.
    // `journaled`: the commit's test hook hears each step.
    std::optional<std::pair<std::size_t, int>> rename_staged(bool journaled);
    // Once every rename is done: an earlier run's leftovers of the targets removed, the batch
    // emptied.
    void remove_stale(const std::vector<const Folder*>& folders);
    // Discards the batch and names the target that failed at the next place in it.
    BatchWriteFailure failed_at(const std::filesystem::path& target, WriteFailure failure);
    std::vector<Staged> staged_;
};

// The path that write_file_atomic writes for `target`: symbolic links followed (also a
// dangling last link, whose target is then created). Exposed for tests.
std::filesystem::path resolve_write_target(const std::filesystem::path& target);

// Where a relative path leads inside a folder once every link is resolved.
struct InsideFolder {
    enum class Kind : std::uint8_t {
        Missing,  // nothing there, or no regular file
        Outside,  // a regular file, but its links lead out of the folder
        Inside,   // a regular file inside the folder
    };
    Kind kind = Kind::Missing;
    std::filesystem::path resolved;  // the file, links resolved (Outside and Inside)
};

// The regular file `relative` names inside `folder`, followed through every link (of the file
// and of the folders on the way), and whether it stays inside the folder (itself resolved).
InsideFolder find_inside(const std::filesystem::path& folder, const std::filesystem::path& relative);

// The device and inode a path leads to, links followed; none when nothing is there.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
};
std::optional<FileId> file_id(const std::filesystem::path& path);

// Appends to a file, creating it when missing (the front-end error log is the one file the
// program appends to). Anything but a regular file is refused without waiting (a pipe with
// no reader) and without a byte written to it. A write interrupted by a signal is repeated.
Status append_to_file(const std::filesystem::path& path, std::string_view bytes);

namespace testing {

// Fault injection for tests of the "old file survives" guarantee: while set, every atomic
// write fails after this many bytes have reached the temporary file, as a disk that filled
// up would. std::nullopt restores normal writing. Not for use outside tests.
void fail_atomic_writes_after(std::optional<std::uint64_t> bytes);

// Deterministic fault points of commit_with_journal, for crash tests: the hook hears each step
// (0: the temporary files flushed and the record written; 1: the journal written; 2 + i: the
// i-th rename done; 2 + the number of files: the journal removed, the record not yet) and may
// end the process there (_exit), as a kill would. Null: none.
using CommitStepHook = void (*)(std::size_t step);
void on_commit_step(CommitStepHook hook);

// The same for a single file's commit (AtomicFile::commit, write_file_atomic): the hook hears
// the target once its temporary file is flushed, before the rename. Null: none.
using FileCommitHook = void (*)(const std::filesystem::path& target);
void on_file_commit(FileCommitHook hook);

// Makes renames fail as a file made immutable or a folder turned read-only would: the hook
// hears the target of every rename of a batch's commit and of a roll-forward, and of a
// journal set aside (the name it would take), and answers the errno to fail it with, or 0.
// Null: none.
using RenameFault = int (*)(const std::filesystem::path& target);
void fail_renames(RenameFault hook);

// A fault point while files are staged: the hook hears each temporary file once it is made
// (empty), and may end the process there (_exit), as a kill would. Null: none.
using TemporaryHook = void (*)(const std::filesystem::path& temporary);
void on_temporary_made(TemporaryHook hook);

// The name a write of `target_name` gives its temporary file, with `random` (12 lower-case
// hex digits) as its last part: what a killed write leaves, for tests of the cleaning.
std::string temporary_name(std::string_view target_name, std::string_view random);

}  // namespace testing

}  // namespace delva::files

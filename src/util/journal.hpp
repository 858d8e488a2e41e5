#pragma once

// The journal of a batch's renames, which makes an export land whole.
//
// A journaled commit (AtomicFileBatch::commit_with_journal) writes the list of its pending
// renames into the folder it writes into, and a record of it into the user's own folder of
// records, before it renames anything. From the moment the journal is whole on disk the batch
// is decided: whatever stops the renames (a kill, a folder turned read-only, a file made
// immutable, a share that drops), the journal and the temporary files still to rename stay,
// and whoever writes into that folder next (roll_forward), or the program's next start
// (complete_recorded), completes them.
//
// A journal sits in a folder that other people may write into, so it is followed only for
// what this program could have written there: a regular file, not a link, naming only renames
// of this program's own temporary files over the files they were made for, below the
// journal's folder by plain components, each folder entered through the one above it and
// never through a link. A rename outside the folder (a document the user chose through a
// link) is made only when the user's own record holds the same journal. Anything else is a
// foreign journal, and one that can never be completed (not a regular file, too large,
// naming renames through a link) is no better: neither is followed, neither blocks the folder;
// each is moved aside to a visible name in its folder, and the files it names stay untouched.
//
// Nor does this program do for another account what the system would refuse that account: a
// rename is made only of a regular file with no other name (else the target would become
// whatever file that other name is), and one of the user's own, or, in a folder without the
// sticky bit, one of the account whose journal it is, which could make it too (a colleague's
// export interrupted in a folder shared through a group is completed, and the folder is
// wholly the later export). In a folder with the sticky bit another account's journal is left
// as it is, for that account to complete: setting it aside would leave its folder mixed with
// nothing to complete it. Any rename of a journal the user's own record holds is made.
//
// Reading and following a journal costs time and memory in proportion to its size.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/files.hpp"
#include "util/result.hpp"

namespace delva::files {

// What a roll-forward did with a journal it would not follow.
struct RollForward {
    std::filesystem::path journal;
    // Where the journal went instead ("delva-export-journal-set-aside-<date>.txt" in its folder)
    // and why; none when the journal was completed, dropped or absent.
    std::optional<std::filesystem::path> set_aside;
    std::string why;
};

// Completes the renames the journal `name` in `folder` lists, then removes it. No journal:
// nothing to do. A foreign journal (one cut short among them: a journal takes its name only
// once it is whole), or one that can never be completed, is set aside with nothing renamed.
// `records` is the user's folder of records, which vouches for the renames outside the
// folder and of files that are not the user's. For the export that asks, before it writes
// anything; failure: the earlier export that cannot be completed now (a rename refused, a
// folder this user may not write: nothing of it is renamed, the journal stays), or that only
// another account may complete, or a journal that cannot be set aside, said with whose it is,
// why, who completes or may remove it, and that nothing of this export was written.
Result<RollForward, std::string> roll_forward(const std::shared_ptr<const Folder>& folder, const std::string& name,
                                              const std::optional<std::filesystem::path>& records = std::nullopt);
// The same for the journal at `journal`, its folder opened by path.
Result<RollForward, std::string> roll_forward(const std::filesystem::path& journal);

// Finishes every commit whose record in `records` is left unlocked (CommitRecord), its commit
// killed, interrupted, or failed without removing its temporary files: its journal rolled
// forward when the journal there is its own (the new files land), and what is left of its
// temporary files removed, which only that commit's names carry (a kill before the journal:
// the old files stay); then the record goes. A record still locked belongs to a commit that
// runs (in this process or another) and is left alone; one that cannot be finished now (a
// folder still read-only) stays for the next time. `set_aside` hears of every journal set
// aside. Failure: the first failure's text, after every record was tried.
Status complete_recorded(const std::filesystem::path& records,
                         const std::function<void(const RollForward&)>& set_aside = {});

// The answer for this user's own journaled commit that stopped after `done` of its `total`
// renames: the folder, the file that could not be replaced and why, and that the next start or
// the next export into that folder completes it.
std::string interrupted_commit_text(const std::filesystem::path& folder, std::size_t done, std::size_t total,
                                    const std::filesystem::path& file, std::string_view why);

// A lock on a folder that every process sees (flock on the folder itself), held by an export
// from before it rolls the folder's journal forward until its own journal is gone, so that two
// processes never write journals into one folder at once nor complete each other's. On a file
// system that has no such locks the export goes on unlocked, as it always could.
class FolderLock {
public:
    // Waits up to `wait` for another holder to let go. Failure: the folder's text, with the
    // system's reason or, once the wait is over, that another export into it is running.
    static Result<FolderLock, std::string> take(const Folder& folder, std::chrono::milliseconds wait);

    FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FolderLock& operator=(FolderLock&&) = delete;
    ~FolderLock();

private:
    explicit FolderLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// What a user's export waits for another one into the same folder, at most.
inline constexpr std::chrono::milliseconds kFolderLockWait{30'000};
// kFolderLockWait, or what a test set.
std::chrono::milliseconds folder_lock_wait();

namespace testing {

// The wait of folder_lock_wait(); std::nullopt restores kFolderLockWait. Not for use outside
// tests.
void set_folder_lock_wait(std::optional<std::chrono::milliseconds> wait);

}  // namespace testing

}  // namespace delva::files

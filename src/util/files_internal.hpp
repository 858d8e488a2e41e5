#pragma once

// What the atomic writes (files.cpp) and the journal of their renames (journal.cpp) share:
// the temporary files' names, descriptors that close themselves, whole writes and reads, the
// listing of a folder held open and the test-only fault points. Used by those two files only.

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/files.hpp"

namespace delva::files::detail {

inline constexpr std::uint64_t kNoFault = std::numeric_limits<std::uint64_t>::max();

// Tells the commit's test hook (testing::on_commit_step) that `step` is reached.
void commit_step(std::size_t step);
// The errno the test hook (testing::fail_renames) makes the rename over `target` fail with;
// 0 for none.
int rename_fault(const std::filesystem::path& target);
// Tells the test hook (testing::on_temporary_made) that `temporary` is made.
void temporary_made(const std::filesystem::path& temporary);

// The temporary file of `target_name` with `random` (lower-case hex) as its last part.
std::string temp_name(std::string_view target_name, std::string_view random);
// The digest of the target that `name` is a temporary file of, when it follows our pattern.
std::optional<std::string_view> temp_digest(std::string_view name);
// Its last, random part, which begins with the tag of the record it was made under, if any.
std::optional<std::string_view> temp_random(std::string_view name);
// The digest of a target's name that its temporary files carry.
std::string name_digest(std::string_view name);
std::string hex_of(const unsigned char* bytes, std::size_t count);
// Whether a file's time comes before this run's start: a temporary file that old was left by
// a run that was killed (or lost power) in the middle of a write.
bool older_than_this_run(const timespec& t);

// Writes everything or reports errno; `budget` is the fault-injection allowance.
int write_all(int fd, std::string_view bytes, std::uint64_t budget = kNoFault);
// Appends what is left to read on `fd` to `out`; 0, or the errno of the failure (EFBIG past
// `max_bytes`: a file may grow while it is read).
int read_to_end(int fd, std::string& out, std::uint64_t max_bytes);

// Best effort: the rename is already done, this only hastens durability.
void sync_folder(const Folder& folder);

// Closes a descriptor on every path out of a function.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Closes and reports the close's own failure (a late write error on some file systems).
    int close_checked() {
        int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// `Bytes` random bytes as lower-case hex digits.
template <std::size_t Bytes>
std::string random_hex() {
    unsigned char bytes[Bytes];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A temporary name only needs to be unlikely to clash; fall back to the address
            // and the clock rather than failing the user's save over it.
            auto mix = reinterpret_cast<std::uintptr_t>(&got) ^
                       static_cast<std::uintptr_t>(::getpid()) ^
                       static_cast<std::uintptr_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            for (std::size_t i = got; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(mix >> (8 * (i % 8)));
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return hex_of(bytes, sizeof bytes);
}

inline constexpr std::size_t kRandomBytes = 6;
// A record's tag: the first of those bytes, the same for every temporary file of its commit;
// the rest stay random.
inline constexpr std::size_t kTagBytes = 4;

// The names in a folder held open, read through a descriptor of their own (a folder's
// reading position is shared by every descriptor duplicated from one).
template <class Each>
void for_each_name(const Folder& folder, const Each& each) {
    const int fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    while (const dirent* e = ::readdir(dir)) each(std::string_view(e->d_name));
    ::closedir(dir);
}

// Best effort: a leftover that cannot be removed only costs disk space. Links and anything
// but a regular file are left alone, and so is every file a write of this run may still own.
// `is_target(digest)` says whether the temporary files of the target with that digest go.
// Whether it removed any.
template <class IsTarget>
bool remove_stale_temporaries(const Folder& folder, const IsTarget& is_target) {
    bool removed = false;
    for_each_name(folder, [&](std::string_view name) {
        const std::optional<std::string_view> digest = temp_digest(name);
        if (!digest || !is_target(*digest)) return;
        const std::string own(name);
        struct stat st {};
        if (::fstatat(folder.fd(), own.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
        if (S_ISREG(st.st_mode) && older_than_this_run(st.st_mtim) && ::unlinkat(folder.fd(), own.c_str(), 0) == 0) {
            removed = true;
        }
    });
    return removed;
}

}  // namespace delva::files::detail

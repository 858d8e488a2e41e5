#include "util/files.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <utility>

#include "models/json.hpp"

namespace delva::files {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kNoFault = std::numeric_limits<std::uint64_t>::max();
std::atomic<std::uint64_t> g_fail_after{kNoFault};

// The temporary file of a write is "." + target name + kTempMark + kTempSuffixDigits hex digits.
constexpr std::string_view kTempMark = ".tmp-";
constexpr std::size_t kTempSuffixBytes = 6;
constexpr std::size_t kTempSuffixDigits = 2 * kTempSuffixBytes;

timespec realtime_now() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

// Taken when the program is loaded: every temporary file a write of this run makes is younger,
// so an older one was left by a run that was killed (or lost power) in the middle of a write.
const timespec g_run_started = realtime_now();

bool older_than_this_run(const timespec& t) {
    return t.tv_sec < g_run_started.tv_sec || (t.tv_sec == g_run_started.tv_sec && t.tv_nsec < g_run_started.tv_nsec);
}

// Closes a descriptor on every path out of a function.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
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

std::string random_suffix() {
    unsigned char bytes[kTempSuffixBytes];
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
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

// Writes everything or reports errno; `budget` is the fault-injection allowance.
int write_all(int fd, std::string_view bytes, std::uint64_t budget) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    std::uint64_t written = 0;
    while (left > 0) {
        std::size_t chunk = left;
        if (budget != kNoFault) {
            if (written >= budget) return ENOSPC;
            chunk = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, budget - written));
        }
        ssize_t n = ::write(fd, p, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
        written += static_cast<std::uint64_t>(n);
    }
    return 0;
}

void sync_folder(const fs::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // best effort: the rename is already done, this only hastens durability
    ::close(fd);
}

// Appends what is left to read on `fd` to `out`; 0, or the errno of the failure (EFBIG past
// `max_bytes`: a file may grow while it is read).
int read_to_end(int fd, std::string& out, std::uint64_t max_bytes) {
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (out.size() + static_cast<std::size_t>(n) > max_bytes) return EFBIG;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

bool is_temp_name_of(std::string_view name, std::string_view base) {
    if (name.size() != 1 + base.size() + kTempMark.size() + kTempSuffixDigits) return false;
    if (name[0] != '.' || name.substr(1, base.size()) != base) return false;
    if (name.substr(1 + base.size(), kTempMark.size()) != kTempMark) return false;
    for (char c : name.substr(name.size() - kTempSuffixDigits)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Best effort: a leftover that cannot be removed only costs disk space. Links and anything
// but a regular file are left alone, and so is every file a write of this run may still own.
void remove_stale_temporaries(const fs::path& folder, std::string_view base) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* e = ::readdir(dir)) {
        if (!is_temp_name_of(e->d_name, base)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode) && older_than_this_run(st.st_mtim)) ::unlinkat(::dirfd(dir), e->d_name, 0);
    }
    ::closedir(dir);
}

// A folder fails with the system's text, any other kind but a regular file with kNotRegularFile.
Status refuse_unless_regular(mode_t mode) {
    if (S_ISREG(mode)) return {};
    if (S_ISDIR(mode)) return fail(system_error_text(EISDIR));
    return fail(std::string(kNotRegularFile));
}

// The same for whatever `path` names now (links followed); a missing path passes. Used before
// opening, since opening some devices has effects of its own.
Status refuse_unless_regular_or_missing(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return refuse_unless_regular(st.st_mode);
}

}  // namespace

std::string system_error_text(int err) {
    char buf[256];
    // GNU strerror_r: returns a pointer that may or may not be `buf`.
    const char* text = ::strerror_r(err, buf, sizeof buf);
    return json::repair_utf8(text ? text : "unknown error");
}

Result<std::string, std::string> read_file(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return fail(system_error_text(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(system_error_text(errno));
    if (S_ISDIR(st.st_mode)) return fail(system_error_text(EISDIR));
    std::string out;
    if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    if (int err = read_to_end(fd.get(), out, std::numeric_limits<std::uint64_t>::max())) return fail(system_error_text(err));
    return out;
}

Result<std::string, std::string> read_regular_file(const fs::path& path, std::uint64_t max_bytes) {
    DELVA_TRY_VOID(refuse_unless_regular_or_missing(path));
    // O_NONBLOCK: should a pipe take the file's place meanwhile, opening it must not wait for
    // a writer; it is refused just below. O_NOCTTY: nor may a terminal become ours.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return fail(system_error_text(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(system_error_text(errno));
    DELVA_TRY_VOID(refuse_unless_regular(st.st_mode));
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return fail(system_error_text(EFBIG));
    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    if (int err = read_to_end(fd.get(), out, max_bytes)) return fail(system_error_text(err));
    return out;
}

bool path_exists(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

fs::path resolve_write_target(const fs::path& target) {
    fs::path p = target;
    // Same hop limit as the kernel's, so a link loop ends as an ordinary failure later.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::error_code ec;
        fs::path link = fs::read_symlink(p, ec);
        if (ec) return p;
        p = link.is_absolute() ? link : p.parent_path() / link;
    }
    return p;
}

Result<AtomicFile, WriteFailure> AtomicFile::create(const fs::path& target) {
    using Stage = WriteFailure::Stage;
    const fs::path real = resolve_write_target(target);
    const fs::path folder = real.parent_path();

    struct stat old {};
    const bool has_old = ::stat(real.c_str(), &old) == 0;
    if (has_old) {
        // The rename would put a regular file in the place of a device or a pipe.
        if (Status regular = refuse_unless_regular(old.st_mode); !regular.ok()) {
            return fail(WriteFailure{Stage::Create, regular.error()});
        }
    }
    // An empty path, or one ending in a separator, names no file: without this the temporary
    // file would be made in the working folder (or inside that folder) before the rename fails.
    if (real.filename().empty()) return fail(WriteFailure{Stage::Create, system_error_text(ENOENT)});

    const std::string base = real.filename().string();
    remove_stale_temporaries(folder, base);
    fs::path temp;
    int raw = -1;
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        temp = folder / ("." + base + std::string(kTempMark) + random_suffix());
        raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (raw < 0 && errno != EEXIST) return fail(WriteFailure{Stage::Create, system_error_text(errno)});
    }
    if (raw < 0) return fail(WriteFailure{Stage::Create, system_error_text(EEXIST)});
    AtomicFile file(raw, real, temp);

    if (has_old) {
        // The owner first: changing it can clear set-id bits, which the mode then restores.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            if (::fchown(raw, old.st_uid, old.st_gid) != 0) {
                // Not allowed to give the file away: keep our ownership, but still the group
                // when we can, and never widen access beyond what the old file had.
                (void)::fchown(raw, static_cast<uid_t>(-1), old.st_gid);
            }
        }
        if (::fchmod(raw, old.st_mode & 07777) != 0) return fail(WriteFailure{Stage::Create, system_error_text(errno)});
    }
    return file;
}

AtomicFile::AtomicFile(int fd, fs::path target, fs::path temp)
    : fd_(fd), target_(std::move(target)), temp_(std::move(temp)) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      written_(other.written_) {}

AtomicFile::~AtomicFile() { abandon(); }

void AtomicFile::abandon() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(temp_.c_str());
}

Result<void, WriteFailure> AtomicFile::write(std::string_view bytes) {
    const std::uint64_t limit = g_fail_after.load();
    const std::uint64_t budget = limit == kNoFault ? kNoFault : (limit > written_ ? limit - written_ : 0);
    if (int err = write_all(fd_, bytes, budget); err != 0) return fail(WriteFailure{WriteFailure::Stage::Write, system_error_text(err)});
    written_ += bytes.size();
    return {};
}

Result<void, WriteFailure> AtomicFile::seek(std::uint64_t offset) {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        return fail(WriteFailure{WriteFailure::Stage::Write, system_error_text(errno)});
    }
    return {};
}

Result<void, WriteFailure> AtomicFile::commit() {
    using Stage = WriteFailure::Stage;
    auto failed = [&](Stage stage, int err) -> Result<void, WriteFailure> {
        abandon();
        return fail(WriteFailure{stage, system_error_text(err)});
    };
    if (::fsync(fd_) != 0) return failed(Stage::Write, errno);
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp_.c_str());
        return fail(WriteFailure{Stage::Write, system_error_text(err)});
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        int err = errno;
        ::unlink(temp_.c_str());
        return fail(WriteFailure{Stage::Commit, system_error_text(err)});
    }
    sync_folder(target_.parent_path());
    return {};
}

Result<void, WriteFailure> write_file_atomic(const fs::path& target, std::string_view bytes) {
    auto file = AtomicFile::create(target);
    if (!file.ok()) return fail(std::move(file).error());
    if (auto w = file->write(bytes); !w.ok()) return w;
    return file->commit();
}

Status append_to_file(const fs::path& path, std::string_view bytes) {
    DELVA_TRY_VOID(refuse_unless_regular_or_missing(path));
    // O_NONBLOCK: a pipe that takes the file's place meanwhile fails to open (no reader) or is
    // refused below, rather than holding the writer until someone reads.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666));
    if (fd.get() < 0) return fail(system_error_text(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(system_error_text(errno));
    DELVA_TRY_VOID(refuse_unless_regular(st.st_mode));
    if (int err = write_all(fd.get(), bytes, kNoFault); err != 0) return fail(system_error_text(err));
    if (int err = fd.close_checked(); err != 0) return fail(system_error_text(err));
    return {};
}

namespace testing {

void fail_atomic_writes_after(std::optional<std::uint64_t> bytes) {
    g_fail_after.store(bytes ? *bytes : kNoFault);
}

}  // namespace testing

}  // namespace delva::files

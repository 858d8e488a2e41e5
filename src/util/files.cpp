#include "util/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <unordered_set>
#include <utility>

#include "models/json.hpp"
#include "util/memory.hpp"
#include "util/siphash.hpp"

namespace delva::files {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kNoFault = std::numeric_limits<std::uint64_t>::max();
std::atomic<std::uint64_t> g_fail_after{kNoFault};
std::atomic<testing::CommitStepHook> g_commit_step{nullptr};
std::atomic<testing::FileCommitHook> g_file_commit{nullptr};

void commit_step(std::size_t step) {
    if (auto hook = g_commit_step.load()) hook(step);
}

// A temporary file is kTempPrefix + the digest of its target's name (kDigestDigits) + "-" +
// kRandomDigits random digits + kTempSuffix, all digits lower-case hex.
constexpr std::string_view kTempPrefix = ".delva-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kDigestDigits = 16;
constexpr std::size_t kRandomBytes = 6;
constexpr std::size_t kRandomDigits = 2 * kRandomBytes;
constexpr std::size_t kTempNameSize = kTempPrefix.size() + kDigestDigits + 1 + kRandomDigits + kTempSuffix.size();
// The digest's key, fixed: names of temporary files must be the same from one run to the next.
constexpr std::uint64_t kDigestKey0 = 0x64656c76612d7465;  // "delva-te"
constexpr std::uint64_t kDigestKey1 = 0x6d706f7261727921;  // "mporary!"

constexpr char kHexDigits[] = "0123456789abcdef";

std::string hex_of(const unsigned char* bytes, std::size_t count) {
    std::string out;
    out.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(kHexDigits[bytes[i] >> 4]);
        out.push_back(kHexDigits[bytes[i] & 15]);
    }
    return out;
}

bool is_hex(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The digest of a target's name that its temporary files carry.
std::string name_digest(std::string_view name) {
    std::uint64_t h = siphash13(kDigestKey0, kDigestKey1, name);
    unsigned char bytes[8];
    for (int i = 7; i >= 0; --i, h >>= 8) bytes[i] = static_cast<unsigned char>(h & 0xff);
    return hex_of(bytes, sizeof bytes);
}

std::string temp_name(std::string_view target_name, std::string_view random) {
    std::string out;
    out.reserve(kTempNameSize);
    out.append(kTempPrefix).append(name_digest(target_name)).append("-").append(random).append(kTempSuffix);
    return out;
}

// The digest of the target that `name` is a temporary file of, when it follows our pattern.
std::optional<std::string_view> temp_digest(std::string_view name) {
    if (name.size() != kTempNameSize || !name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) {
        return std::nullopt;
    }
    const std::string_view digest = name.substr(kTempPrefix.size(), kDigestDigits);
    const std::string_view random = name.substr(kTempPrefix.size() + kDigestDigits + 1, kRandomDigits);
    if (name[kTempPrefix.size() + kDigestDigits] != '-' || !is_hex(digest) || !is_hex(random)) return std::nullopt;
    return digest;
}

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

// Best effort: the rename is already done, this only hastens durability.
void sync_folder(const Folder& folder) { ::fsync(folder.fd()); }

void sync_folder(const fs::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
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
template <class IsTarget>
// Whether it removed any.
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

// Flushes a closed temporary file by itself, for a system without syncfs.
int flush_one(const Folder& folder, const std::string& temp) {
    Fd fd(::openat(folder.fd(), temp.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) return errno;
    if (::fdatasync(fd.get()) != 0) return errno;
    return fd.close_checked();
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

Result<std::string, std::string> read_regular_file(const fs::path& path, std::uint64_t max_bytes, unsigned workers) {
    DELVA_TRY(RegularFileReader file, RegularFileReader::open(path, max_bytes));
    std::string out;
    out.reserve(static_cast<std::size_t>(file.size()));
    memory::prefault(out.data(), out.capacity(), workers);
    char buf[1 << 16];
    for (;;) {
        DELVA_TRY(std::size_t n, file.read(buf, sizeof buf));
        if (n == 0) return out;
        out.append(buf, n);
    }
}

Result<RegularFileReader, std::string> RegularFileReader::open(const fs::path& path, std::uint64_t max_bytes) {
    DELVA_TRY_VOID(refuse_unless_regular_or_missing(path));
    // As read_regular_file: no wait for a pipe's writer, no terminal taken.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return fail(system_error_text(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(system_error_text(errno));
    DELVA_TRY_VOID(refuse_unless_regular(st.st_mode));
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return fail(system_error_text(EFBIG));
    return RegularFileReader(fd.release(), static_cast<std::uint64_t>(st.st_size), max_bytes);
}

RegularFileReader::RegularFileReader(RegularFileReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), max_bytes_(other.max_bytes_), read_(other.read_) {}

RegularFileReader::~RegularFileReader() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t, std::string> RegularFileReader::read(char* into, std::size_t capacity) {
    for (;;) {
        const ssize_t n = ::read(fd_, into, capacity);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(system_error_text(errno));
        }
        read_ += static_cast<std::uint64_t>(n);
        if (read_ > max_bytes_) return fail(system_error_text(EFBIG));
        return static_cast<std::size_t>(n);
    }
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

Result<std::shared_ptr<const Folder>, int> Folder::open(const fs::path& path) {
    const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    return std::make_shared<const Folder>(Token{}, fd, path.empty() ? fs::path(".") : path);
}

Result<std::shared_ptr<const Folder>, int> Folder::child(const std::string& name, bool make, bool* made) const {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return fail(EINVAL);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) return std::make_shared<const Folder>(Token{}, fd, path_ / name);
        // A link is refused as what it is not: a folder of this one.
        if (errno == ELOOP) return fail(ENOTDIR);
        if (errno != ENOENT || !make) return fail(errno);
        if (::mkdirat(fd_, name.c_str(), 0777) == 0) {
            if (made) *made = true;
        } else if (errno != EEXIST) {
            return fail(errno);
        }
    }
    return fail(ENOENT);
}

void Folder::remove_child(const std::string& name) const { ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR); }

Folder::~Folder() { ::close(fd_); }

Result<AtomicFile, WriteFailure> AtomicFile::create(const fs::path& target) { return open(target, true); }

Result<AtomicFile, WriteFailure> AtomicFile::open(const fs::path& target, bool clean_stale) {
    using Stage = WriteFailure::Stage;
    const fs::path real = resolve_write_target(target);
    // An empty path, or one ending in a separator, names no file: without this the temporary
    // file would be made in the working folder (or inside that folder) before the rename fails.
    if (real.filename().empty()) return fail(WriteFailure{Stage::Create, system_error_text(ENOENT)});
    auto folder = Folder::open(real.parent_path());
    if (!folder.ok()) return fail(WriteFailure{Stage::Create, system_error_text(folder.error())});
    // The links are resolved already: one still there is a loop (or has just been made) and fails.
    return open_in(std::move(folder).value(), real.filename().string(), clean_stale, AtLink::Refuse);
}

Result<AtomicFile, WriteFailure> AtomicFile::open_in(std::shared_ptr<const Folder> folder, std::string name,
                                                     bool clean_stale, AtLink at_link) {
    using Stage = WriteFailure::Stage;
    // No name, or more than one component, names no file in the folder.
    if (name.empty() || name.find('/') != std::string::npos) return fail(WriteFailure{Stage::Create, system_error_text(ENOENT)});
    struct stat old {};
    bool has_old = ::fstatat(folder->fd(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (has_old && S_ISLNK(old.st_mode)) {
        if (at_link == AtLink::Follow) return open(folder->path() / name, clean_stale);
        return fail(WriteFailure{Stage::Create, system_error_text(ELOOP)});
    }
    if (has_old) {
        // The rename would put a regular file in the place of a device or a pipe.
        if (Status regular = refuse_unless_regular(old.st_mode); !regular.ok()) {
            return fail(WriteFailure{Stage::Create, regular.error()});
        }
    }

    if (clean_stale) {
        const std::string digest = name_digest(name);
        remove_stale_temporaries(*folder, [&digest](std::string_view of) { return of == digest; });
    }
    std::string temp;
    int raw = -1;
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        temp = temp_name(name, random_hex<kRandomBytes>());
        raw = ::openat(folder->fd(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (raw < 0 && errno != EEXIST) return fail(WriteFailure{Stage::Create, system_error_text(errno)});
    }
    if (raw < 0) return fail(WriteFailure{Stage::Create, system_error_text(EEXIST)});
    AtomicFile file(raw, std::move(folder), std::move(name), std::move(temp));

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

AtomicFile::AtomicFile(int fd, std::shared_ptr<const Folder> folder, std::string name, std::string temp)
    : fd_(fd), folder_(std::move(folder)), name_(std::move(name)), temp_(std::move(temp)) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      temp_(std::exchange(other.temp_, {})),
      written_(other.written_) {}

AtomicFile::~AtomicFile() { abandon(); }

void AtomicFile::abandon() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!temp_.empty()) ::unlinkat(folder_->fd(), temp_.c_str(), 0);
    temp_.clear();
}

Result<void, WriteFailure> AtomicFile::close_unflushed() {
    if (fd_ < 0) return {};
    if (::close(std::exchange(fd_, -1)) != 0) {
        const int err = errno;
        abandon();
        return fail(WriteFailure{WriteFailure::Stage::Write, system_error_text(err)});
    }
    return {};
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
    if (fd_ < 0) return failed(Stage::Write, EBADF);  // closed for a batch
    if (::fsync(fd_) != 0) return failed(Stage::Write, errno);
    if (::close(std::exchange(fd_, -1)) != 0) return failed(Stage::Write, errno);
    if (auto hook = g_file_commit.load()) hook(folder_->path() / name_);
    if (::renameat(folder_->fd(), temp_.c_str(), folder_->fd(), name_.c_str()) != 0) return failed(Stage::Commit, errno);
    temp_.clear();
    sync_folder(*folder_);
    return {};
}

Result<void, WriteFailure> write_file_atomic(const fs::path& target, std::string_view bytes) {
    auto file = AtomicFile::create(target);
    if (!file.ok()) return fail(std::move(file).error());
    if (auto w = file->write(bytes); !w.ok()) return w;
    return file->commit();
}

AtomicFileBatch::AtomicFileBatch() = default;

AtomicFileBatch::~AtomicFileBatch() { discard(); }

void AtomicFileBatch::discard() {
    for (const Staged& s : staged_) ::unlinkat(s.folder->fd(), s.temp.c_str(), 0);
    staged_.clear();
}

Result<AtomicFile, WriteFailure> AtomicFileBatch::stage(const fs::path& target) {
    // Stale temporaries are cleaned once per folder at the commit, not once per file.
    return AtomicFile::open(target, /*clean_stale=*/false);
}

Result<AtomicFile, WriteFailure> AtomicFileBatch::stage_in(std::shared_ptr<const Folder> folder, std::string name,
                                                           AtLink at_link) {
    return AtomicFile::open_in(std::move(folder), std::move(name), /*clean_stale=*/false, at_link);
}

Result<void, BatchWriteFailure> AtomicFileBatch::add(const fs::path& target, std::string_view bytes) {
    auto file = stage(target);
    if (!file.ok()) return fail(failed_at(target, std::move(file).error()));
    if (auto w = file->write(bytes); !w.ok()) return fail(failed_at(target, std::move(w).error()));
    return add(target, std::move(file).value());
}

Result<void, BatchWriteFailure> AtomicFileBatch::add(const fs::path& target, AtomicFile file) {
    // Closed unflushed: the commit flushes every file of the batch at once.
    if (auto closed = file.close_unflushed(); !closed.ok()) return fail(failed_at(target, std::move(closed).error()));
    staged_.push_back(Staged{target, file.folder_, file.name_, std::exchange(file.temp_, {})});
    return {};
}

BatchWriteFailure AtomicFileBatch::failed_at(const fs::path& target, WriteFailure failure) {
    const std::size_t at = staged_.size();
    discard();
    return BatchWriteFailure{at, target, std::move(failure)};
}

namespace {

// A journal: for each rename the lengths and bytes of the temporary file's path and of its
// target's, then a last line that says the journal is whole.
constexpr std::string_view kJournalHead = "delva-renames 1\n";
constexpr std::string_view kJournalEnd = "end\n";

void add_journal_path(std::string& out, const fs::path& given) {
    // Absolute: whoever rolls forward may run from another folder.
    std::error_code ec;
    fs::path absolute = fs::absolute(given, ec);
    const fs::path& p = ec ? given : absolute;
    out.append(std::to_string(p.native().size()));
    out.push_back(' ');
    out.append(p.native());
    out.push_back('\n');
}

// The path at the start of `text`, as add_journal_path wrote it, taken off it.
std::optional<fs::path> take_journal_path(std::string_view& text) {
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos || space == 0 || space > 9) return std::nullopt;
    std::size_t length = 0;
    for (char c : text.substr(0, space)) {
        if (c < '0' || c > '9') return std::nullopt;
        length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    if (text.size() < space + 1 + length + 1 || text[space + 1 + length] != '\n') return std::nullopt;
    fs::path p(std::string(text.substr(space + 1, length)));
    text.remove_prefix(space + 1 + length + 1);
    return p;
}

using Renames = std::vector<std::pair<fs::path, fs::path>>;

// The renames of a whole journal; none for one that is not (cut short by a kill, or not ours).
std::optional<Renames> read_journal(std::string_view text) {
    if (!text.starts_with(kJournalHead) || !text.ends_with(kJournalEnd)) return std::nullopt;
    text.remove_prefix(kJournalHead.size());
    text.remove_suffix(kJournalEnd.size());
    Renames renames;
    while (!text.empty()) {
        auto temp = take_journal_path(text);
        if (!temp) return std::nullopt;
        auto target = take_journal_path(text);
        if (!target) return std::nullopt;
        renames.emplace_back(std::move(*temp), std::move(*target));
    }
    return renames;
}

// Whether `temp` is one of this program's temporary files of `target`, beside it: the only
// rename (or removal) a journal or a record can ask for.
bool temporary_of(const fs::path& temp, const fs::path& target) {
    const std::string target_name = target.filename().native();
    const std::string temp_name = temp.filename().native();
    const std::optional<std::string_view> digest = temp_digest(temp_name);
    return digest && target_name != "." && target_name != ".." && !target_name.empty() &&
           temp.parent_path() == target.parent_path() && *digest == name_digest(target_name);
}

// Whether `folder` lies below `base`, by plain components only.
bool strictly_below(const fs::path& folder, const fs::path& base) {
    auto f = folder.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++f) {
        if (f == folder.end() || *f != *b) return false;
    }
    if (f == folder.end()) return false;
    for (; f != folder.end(); ++f) {
        if (f->empty() || *f == "." || *f == "..") return false;
    }
    return true;
}

// The folders a journal names, each opened once: below the journal's own folder through it,
// one component at a time and never through a link, as the commit made them; elsewhere (a
// document reached through a link) by path.
class JournalFolders {
public:
    explicit JournalFolders(const fs::path& journal) {
        std::error_code ec;
        fs::path absolute = fs::absolute(journal, ec);
        base_ = (ec ? journal : absolute).parent_path();
    }

    // Failure: the errno.
    Result<const Folder*, int> at(const fs::path& folder) {
        auto it = opened_.find(folder);
        if (it == opened_.end()) it = opened_.emplace(folder, open(folder)).first;
        if (!it->second.ok()) return fail(it->second.error());
        return it->second.value().get();
    }

private:
    Result<std::shared_ptr<const Folder>, int> open(const fs::path& folder) {
        if (!strictly_below(folder, base_)) return Folder::open(folder);
        DELVA_TRY(const Folder* parent, at(folder.parent_path()));
        return parent->child(folder.filename().string(), /*make=*/false);
    }

    fs::path base_;
    std::map<fs::path, Result<std::shared_ptr<const Folder>, int>> opened_;
};

// A commit's record in the user's folder of records: its journal's path and the journal's
// text, which lists the temporary files, in a file that stays locked while the commit runs
// and goes once it is done (or has failed). A kill leaves it unlocked.
constexpr std::string_view kRecordHead = "delva-pending 1\n";
constexpr std::string_view kRecordSuffix = ".pending";
constexpr std::uint64_t kMaxJournalBytes = std::uint64_t{64} << 20;

class Record {
public:
    static Result<Record, std::string> write(const fs::path& records, const fs::path& journal,
                                             std::string_view journal_text) {
        auto failed = [&records](int err) { return fail(records.string() + ": " + system_error_text(err)); };
        std::error_code ec;
        fs::create_directories(records, ec);
        if (ec) return failed(ec.value());
        auto folder = Folder::open(records);
        if (!folder.ok()) return failed(folder.error());
        std::string text(kRecordHead);
        add_journal_path(text, journal);
        text.append(journal_text);

        // Locked under a temporary name before it is renamed into place: a record is seen
        // whole and locked, or not at all.
        const std::string name = random_hex<8>() + std::string(kRecordSuffix);
        const std::string temp = temp_name(name, random_hex<kRandomBytes>());
        const int dir = (*folder)->fd();
        Fd fd(::openat(dir, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd.get() < 0) return failed(errno);
        int err = ::flock(fd.get(), LOCK_EX) != 0 ? errno : write_all(fd.get(), text, kNoFault);
        if (err == 0 && ::fdatasync(fd.get()) != 0) err = errno;
        if (err == 0 && ::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) err = errno;
        if (err != 0) {
            ::unlinkat(dir, temp.c_str(), 0);
            return failed(err);
        }
        sync_folder(**folder);
        return Record(std::move(folder).value(), name, fd.release());
    }

    Record(Record&& other) noexcept
        : folder_(std::move(other.folder_)), name_(std::move(other.name_)), fd_(std::exchange(other.fd_, -1)) {}
    Record& operator=(Record&&) = delete;
    ~Record() { remove(); }

    // Removed while still locked, so that no one who waits for the lock finds it whole.
    void remove() {
        if (fd_ < 0) return;
        ::unlinkat(folder_->fd(), name_.c_str(), 0);
        ::close(std::exchange(fd_, -1));
    }

private:
    Record(std::shared_ptr<const Folder> folder, std::string name, int fd)
        : folder_(std::move(folder)), name_(std::move(name)), fd_(fd) {}
    std::shared_ptr<const Folder> folder_;
    std::string name_;
    int fd_ = -1;
};

// What a record left by a killed commit asks for: its journal rolled forward when the journal
// there is its own, then whatever is left of its temporary files removed.
Status complete_record(std::string_view text) {
    if (!text.starts_with(kRecordHead)) return {};  // not a record: dropped
    text.remove_prefix(kRecordHead.size());
    const std::optional<fs::path> journal = take_journal_path(text);
    if (!journal) return {};
    const std::optional<Renames> renames = read_journal(text);
    if (!renames) return {};
    // A folder that cannot be reached now (but is there) may be reached next time; one that is
    // gone took the export's files with it.
    if (auto folder = Folder::open(journal->parent_path());
        !folder.ok() && folder.error() != ENOENT && folder.error() != ENOTDIR) {
        return fail(journal->parent_path().string() + ": " + system_error_text(folder.error()));
    }
    // A journal there that cannot be read now may still have renames to complete: the record
    // stays for the next time, and its temporary files with it. Another commit's journal in its
    // place is that commit's business: this one's was rolled forward by whoever wrote there
    // next, or never written.
    struct stat journal_stat {};
    if (::lstat(journal->c_str(), &journal_stat) == 0) {
        auto there = read_regular_file(*journal, kMaxJournalBytes);
        if (!there.ok()) return fail(journal->string() + ": " + there.error());
        if (*there == text) DELVA_TRY_VOID(AtomicFileBatch::roll_forward(*journal));
    } else if (errno != ENOENT && errno != ENOTDIR) {
        return fail(journal->string() + ": " + system_error_text(errno));
    }
    JournalFolders folders(*journal);
    for (const auto& [temp, target] : *renames) {
        if (!temporary_of(temp, target)) continue;
        auto folder = folders.at(temp.parent_path());
        if (!folder.ok()) continue;
        const std::string name = temp.filename().string();
        struct stat st {};
        if (::fstatat((*folder)->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            ::unlinkat((*folder)->fd(), name.c_str(), 0);
        }
    }
    return {};
}

}  // namespace

Status AtomicFileBatch::roll_forward(const fs::path& journal) {
    struct stat st {};
    if (::lstat(journal.c_str(), &st) != 0) return {};
    DELVA_TRY(std::string text, read_regular_file(journal, kMaxJournalBytes));
    std::optional<std::string> failure;
    if (auto renames = read_journal(text)) {
        JournalFolders folders(journal);
        std::vector<const Folder*> touched;
        for (const auto& [temp, target] : *renames) {
            // Only one of our temporary files, over the file it was made for, beside it.
            if (!temporary_of(temp, target)) continue;
            auto folder = folders.at(temp.parent_path());
            if (!folder.ok()) {
                // A folder that is gone holds no temporary file to rename.
                if (folder.error() != ENOENT && !failure) failure = system_error_text(folder.error());
                continue;
            }
            const int fd = (*folder)->fd();
            const std::string temp_name = temp.filename().string();
            struct stat t {};
            if (::fstatat(fd, temp_name.c_str(), &t, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(t.st_mode)) continue;  // renamed already
            if (::renameat(fd, temp_name.c_str(), fd, target.filename().c_str()) != 0) {
                if (!failure) failure = system_error_text(errno);
                continue;
            }
            if (std::find(touched.begin(), touched.end(), *folder) == touched.end()) touched.push_back(*folder);
        }
        for (const Folder* folder : touched) sync_folder(*folder);
        if (failure) return fail(std::move(*failure));
    }
    if (::unlink(journal.c_str()) != 0 && errno != ENOENT) return fail(system_error_text(errno));
    sync_folder(journal.parent_path());
    return {};
}

Status AtomicFileBatch::complete_recorded(const fs::path& records) {
    struct stat st {};
    if (::lstat(records.c_str(), &st) != 0) return {};
    auto folder = Folder::open(records);
    if (!folder.ok()) return fail(system_error_text(folder.error()));
    const int dir = (*folder)->fd();
    std::vector<std::string> names;
    for_each_name(**folder, [&names](std::string_view name) {
        if (name.ends_with(kRecordSuffix) && !name.starts_with('.')) names.emplace_back(name);
    });
    std::optional<std::string> failure;
    bool removed = false;  // the folder is flushed only when it changed
    for (const std::string& name : names) {
        Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat opened {};
        if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
        // Locked: its commit runs. Unlocked but no longer there: its commit ended meanwhile.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        struct stat now {};
        if (::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != opened.st_ino ||
            now.st_dev != opened.st_dev) {
            continue;
        }
        std::string text;
        if (read_to_end(fd.get(), text, 2 * kMaxJournalBytes) != 0) continue;
        if (Status done = complete_record(text); !done.ok()) {
            if (!failure) failure = done.error();
            continue;
        }
        if (::unlinkat(dir, name.c_str(), 0) == 0) removed = true;
    }
    // A record killed while it was written never got its name.
    if (remove_stale_temporaries(**folder, [](std::string_view) { return true; })) removed = true;
    if (removed) sync_folder(**folder);
    if (failure) return fail(std::move(*failure));
    return {};
}

Result<void, BatchWriteFailure> AtomicFileBatch::commit() { return commit_staged(nullptr); }

Result<void, BatchWriteFailure> AtomicFileBatch::commit_with_journal(const Journal& journal) {
    return commit_staged(&journal);
}

Result<void, BatchWriteFailure> AtomicFileBatch::commit_staged(const Journal* journal) {
    using Stage = WriteFailure::Stage;
    auto abandon = [this](std::size_t at, int err) -> Result<void, BatchWriteFailure> {
        BatchWriteFailure failure{at, staged_.at(at).target, WriteFailure{Stage::Write, system_error_text(err)}};
        discard();
        return fail(std::move(failure));
    };

    // Every folder touched, once, in the order first met, with the first file staged in it.
    std::vector<const Folder*> folders;
    std::vector<std::size_t> first_in;
    for (std::size_t i = 0; i < staged_.size(); ++i) {
        const Folder* folder = staged_[i].folder.get();
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(folder);
            first_in.push_back(i);
        }
    }

    // One flush per file system holding a temporary file, instead of one per file. A
    // temporary file is on its folder's file system.
    std::vector<dev_t> flushed;
    bool per_file = false;
    for (std::size_t f = 0; f < folders.size() && !per_file; ++f) {
        const std::size_t i = first_in[f];
        struct stat st {};
        if (::fstat(folders[f]->fd(), &st) != 0) return abandon(i, errno);
        if (std::find(flushed.begin(), flushed.end(), st.st_dev) != flushed.end()) continue;
        if (::syncfs(folders[f]->fd()) != 0) {
            if (errno != ENOSYS) return abandon(i, errno);
            per_file = true;
        }
        flushed.push_back(st.st_dev);
    }
    if (per_file) {
        for (std::size_t i = 0; i < staged_.size(); ++i) {
            if (int err = flush_one(*staged_[i].folder, staged_[i].temp); err != 0) return abandon(i, err);
        }
    }
    std::optional<Record> record;
    if (journal) {
        const fs::path journal_path = journal->folder->path() / journal->name;
        auto journal_failed = [&](WriteFailure failure) -> Result<void, BatchWriteFailure> {
            BatchWriteFailure out{0, journal_path, std::move(failure)};
            discard();
            return fail(std::move(out));
        };
        std::string text(kJournalHead);
        for (const Staged& st : staged_) {
            add_journal_path(text, st.folder->path() / st.temp);
            add_journal_path(text, st.folder->path() / st.name);
        }
        text.append(kJournalEnd);
        if (journal->records) {
            auto written = Record::write(*journal->records, journal_path, text);
            if (!written.ok()) return journal_failed(WriteFailure{Stage::Create, std::move(written).error()});
            record.emplace(std::move(written).value());
        }
        commit_step(0);
        auto file = AtomicFile::open_in(journal->folder, journal->name, /*clean_stale=*/true, AtLink::Refuse);
        if (!file.ok()) return journal_failed(std::move(file).error());
        if (auto w = file->write(text); !w.ok()) return journal_failed(std::move(w).error());
        if (auto c = file->commit(); !c.ok()) return journal_failed(std::move(c).error());
        commit_step(1);
    }

    for (std::size_t i = 0; i < staged_.size(); ++i) {
        if (journal && i > 0) commit_step(1 + i);
        const Staged& s = staged_[i];
        if (::renameat(s.folder->fd(), s.temp.c_str(), s.folder->fd(), s.name.c_str()) != 0) {
            BatchWriteFailure failure{i, s.target, WriteFailure{Stage::Commit, system_error_text(errno)}};
            // The files before it are already replaced (each by its complete new content);
            // the rest keep their old content.
            for (std::size_t k = i; k < staged_.size(); ++k) ::unlinkat(staged_[k].folder->fd(), staged_[k].temp.c_str(), 0);
            staged_.clear();
            for (const Folder* folder : folders) sync_folder(*folder);
            // Nothing is left for the journal (or the record) to complete.
            if (journal) ::unlinkat(journal->folder->fd(), journal->name.c_str(), 0);
            return fail(std::move(failure));
        }
    }
    for (const Folder* folder : folders) sync_folder(*folder);
    if (journal) {
        commit_step(1 + staged_.size());
        ::unlinkat(journal->folder->fd(), journal->name.c_str(), 0);
        sync_folder(*journal->folder);
        commit_step(2 + staged_.size());
        record.reset();
    }

    // An earlier run's leftovers for any of the targets, one scan per folder.
    for (const Folder* folder : folders) {
        std::unordered_set<std::string> digests;
        for (const Staged& s : staged_) {
            if (s.folder.get() == folder) digests.insert(name_digest(s.name));
        }
        remove_stale_temporaries(*folder, [&digests](std::string_view digest) { return digests.contains(std::string(digest)); });
    }
    staged_.clear();
    return {};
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

InsideFolder find_inside(const fs::path& folder, const fs::path& relative) {
    // Most paths hold no link below the folder: a walk of plain folders to a regular file stays
    // inside by itself, without resolving the folder's own path (an export asks about
    // thousands of files).
    if (!relative.is_absolute()) {
        fs::path at = folder;
        bool plain = true;
        struct stat st {};
        for (const fs::path& part : relative) {
            if (part == ".." || part == "." || part.empty()) {
                plain = false;
                break;
            }
            at /= part;
            if (::lstat(at.c_str(), &st) != 0) return {};
            if (S_ISLNK(st.st_mode)) {
                plain = false;
                break;
            }
        }
        if (plain) {
            if (!S_ISREG(st.st_mode) || relative.empty()) return {};
            return {InsideFolder::Kind::Inside, std::move(at)};
        }
    }
    std::error_code ec;
    const fs::path root = fs::canonical(folder, ec);
    if (ec) return {};
    fs::path file = fs::canonical(folder / relative, ec);
    if (ec) return {};
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    // Component by component: "/a/bc" is not inside "/a/b".
    auto r = root.begin();
    auto f = file.begin();
    for (; r != root.end(); ++r, ++f) {
        if (f == file.end() || *r != *f) return {InsideFolder::Kind::Outside, std::move(file)};
    }
    return {InsideFolder::Kind::Inside, std::move(file)};
}

std::optional<FileId> file_id(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

namespace testing {

void on_commit_step(CommitStepHook hook) { g_commit_step.store(hook); }

void on_file_commit(FileCommitHook hook) { g_file_commit.store(hook); }

std::string temporary_name(std::string_view target_name, std::string_view random) {
    return temp_name(target_name, random);
}

void fail_atomic_writes_after(std::optional<std::uint64_t> bytes) {
    g_fail_after.store(bytes ? *bytes : kNoFault);
}

}  // namespace testing

}  // namespace delva::files

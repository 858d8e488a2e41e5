#include "util/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <utility>

#include "models/json.hpp"
#include "util/files_internal.hpp"
#include "util/memory.hpp"
#include "util/siphash.hpp"

namespace delva::files {

namespace fs = std::filesystem;
using detail::Fd;
using detail::kNoFault;

namespace {

std::atomic<std::uint64_t> g_fail_after{kNoFault};
std::atomic<testing::CommitStepHook> g_commit_step{nullptr};
std::atomic<testing::FileCommitHook> g_file_commit{nullptr};
std::atomic<testing::RenameFault> g_rename_fault{nullptr};
std::atomic<testing::TemporaryHook> g_temporary_made{nullptr};

// A temporary file is kTempPrefix + the digest of its target's name (kDigestDigits) + "-" +
// kRandomDigits random digits + kTempSuffix, all digits lower-case hex.
constexpr std::string_view kTempPrefix = ".delva-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kDigestDigits = 16;
constexpr std::size_t kRandomDigits = 2 * detail::kRandomBytes;
constexpr std::size_t kTempNameSize = kTempPrefix.size() + kDigestDigits + 1 + kRandomDigits + kTempSuffix.size();
// The digest's key, fixed: names of temporary files must be the same from one run to the next.
constexpr std::uint64_t kDigestKey0 = 0x64656c76612d7465;  // "delva-te"
constexpr std::uint64_t kDigestKey1 = 0x6d706f7261727921;  // "mporary!"

constexpr char kHexDigits[] = "0123456789abcdef";

bool is_hex(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

timespec realtime_now() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

// Taken when the program is loaded: every temporary file a write of this run makes is younger.
const timespec g_run_started = realtime_now();

// Flushes a closed temporary file by itself, for a system without syncfs.
int flush_one(const Folder& folder, const std::string& temp) {
    Fd fd(::openat(folder.fd(), temp.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) return errno;
    if (::fdatasync(fd.get()) != 0) return errno;
    return fd.close_checked();
}

// Removes a temporary file that its write or batch gives up; a record it was made under hears
// of one that stays.
void remove_temporary(const Folder& folder, const std::string& temp, CommitRecord* record) {
    if (::unlinkat(folder.fd(), temp.c_str(), 0) != 0 && errno != ENOENT && record != nullptr) record->left_behind();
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

namespace detail {

void commit_step(std::size_t step) {
    if (auto hook = g_commit_step.load()) hook(step);
}

int rename_fault(const fs::path& target) {
    auto hook = g_rename_fault.load();
    return hook ? hook(target) : 0;
}

void temporary_made(const fs::path& temporary) {
    if (auto hook = g_temporary_made.load()) hook(temporary);
}

std::string hex_of(const unsigned char* bytes, std::size_t count) {
    std::string out;
    out.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(kHexDigits[bytes[i] >> 4]);
        out.push_back(kHexDigits[bytes[i] & 15]);
    }
    return out;
}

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

std::optional<std::string_view> temp_digest(std::string_view name) {
    if (name.size() != kTempNameSize || !name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) {
        return std::nullopt;
    }
    const std::string_view digest = name.substr(kTempPrefix.size(), kDigestDigits);
    const std::string_view random = name.substr(kTempPrefix.size() + kDigestDigits + 1, kRandomDigits);
    if (name[kTempPrefix.size() + kDigestDigits] != '-' || !is_hex(digest) || !is_hex(random)) return std::nullopt;
    return digest;
}

std::optional<std::string_view> temp_random(std::string_view name) {
    if (!temp_digest(name)) return std::nullopt;
    return name.substr(kTempPrefix.size() + kDigestDigits + 1, kRandomDigits);
}

bool older_than_this_run(const timespec& t) {
    return t.tv_sec < g_run_started.tv_sec || (t.tv_sec == g_run_started.tv_sec && t.tv_nsec < g_run_started.tv_nsec);
}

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

void sync_folder(const Folder& folder) { ::fsync(folder.fd()); }

}  // namespace detail

using detail::name_digest;
using detail::read_to_end;
using detail::remove_stale_temporaries;
using detail::sync_folder;
using detail::temp_name;
using detail::write_all;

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

Result<std::shared_ptr<const Folder>, int> Folder::descend(std::string_view relative) const {
    Fd at;  // none yet: this folder
    for (std::size_t begin = 0;;) {
        std::size_t slash = relative.find('/', begin);
        if (slash == std::string_view::npos) slash = relative.size();
        const std::string name(relative.substr(begin, slash - begin));
        if (name.empty() || name == "." || name == "..") return fail(EINVAL);
        const int fd = ::openat(at.get() >= 0 ? at.get() : fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A link is refused as what it is not: a folder of this one.
        if (fd < 0) return fail(errno == ELOOP ? ENOTDIR : errno);
        at = Fd(fd);
        if (slash == relative.size()) break;
        begin = slash + 1;
    }
    return std::make_shared<const Folder>(Token{}, at.release(), path_ / fs::path(std::string(relative)));
}

void Folder::remove_child(const std::string& name) const { ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR); }

Folder::~Folder() { ::close(fd_); }

Result<AtomicFile, WriteFailure> AtomicFile::create(const fs::path& target, std::shared_ptr<CommitRecord> record) {
    return open(target, true, std::move(record));
}

Result<AtomicFile, WriteFailure> AtomicFile::open(const fs::path& target, bool clean_stale,
                                                  std::shared_ptr<CommitRecord> record) {
    using Stage = WriteFailure::Stage;
    const fs::path real = resolve_write_target(target);
    // An empty path, or one ending in a separator, names no file: without this the temporary
    // file would be made in the working folder (or inside that folder) before the rename fails.
    if (real.filename().empty()) return fail(WriteFailure{Stage::Create, system_error_text(ENOENT)});
    auto folder = Folder::open(real.parent_path());
    if (!folder.ok()) return fail(WriteFailure{Stage::Create, system_error_text(folder.error())});
    // The links are resolved already: one still there is a loop (or has just been made) and fails.
    return open_in(std::move(folder).value(), real.filename().string(), clean_stale, AtLink::Refuse, std::move(record));
}

Result<AtomicFile, WriteFailure> AtomicFile::open_in(std::shared_ptr<const Folder> folder, std::string name,
                                                     bool clean_stale, AtLink at_link,
                                                     std::shared_ptr<CommitRecord> record) {
    using Stage = WriteFailure::Stage;
    // No name, or more than one component, names no file in the folder.
    if (name.empty() || name.find('/') != std::string::npos) return fail(WriteFailure{Stage::Create, system_error_text(ENOENT)});
    struct stat old {};
    bool has_old = ::fstatat(folder->fd(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (has_old && S_ISLNK(old.st_mode)) {
        if (at_link == AtLink::Follow) return open(folder->path() / name, clean_stale, std::move(record));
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
    // The next start finds the folder in the record before it can find a file in it.
    if (record) {
        if (int err = record->note_folder(*folder); err != 0) return fail(WriteFailure{Stage::Create, system_error_text(err)});
    }
    std::string temp;
    int raw = -1;
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        temp = temp_name(name, record ? record->tag() + detail::random_hex<detail::kRandomBytes - detail::kTagBytes>()
                                      : detail::random_hex<detail::kRandomBytes>());
        raw = ::openat(folder->fd(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (raw < 0 && errno != EEXIST) return fail(WriteFailure{Stage::Create, system_error_text(errno)});
    }
    if (raw < 0) return fail(WriteFailure{Stage::Create, system_error_text(EEXIST)});
    AtomicFile file(raw, std::move(folder), std::move(name), std::move(temp), std::move(record));
    detail::temporary_made(file.folder_->path() / file.temp_);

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

AtomicFile::AtomicFile(int fd, std::shared_ptr<const Folder> folder, std::string name, std::string temp,
                       std::shared_ptr<CommitRecord> record)
    : fd_(fd), folder_(std::move(folder)), name_(std::move(name)), temp_(std::move(temp)), record_(std::move(record)) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      temp_(std::exchange(other.temp_, {})),
      record_(std::move(other.record_)),
      written_(other.written_) {}

AtomicFile::~AtomicFile() { abandon(); }

void AtomicFile::abandon() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!temp_.empty()) remove_temporary(*folder_, temp_, record_.get());
    temp_.clear();
    record_.reset();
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
    record_.reset();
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

void AtomicFileBatch::discard() { remove_temporaries(0); }

void AtomicFileBatch::remove_temporaries(std::size_t from) {
    for (std::size_t i = from; i < staged_.size(); ++i) remove_temporary(*staged_[i].folder, staged_[i].temp, staged_[i].record.get());
    staged_.clear();
}

Result<AtomicFile, WriteFailure> AtomicFileBatch::stage(const fs::path& target, std::shared_ptr<CommitRecord> record) {
    // Stale temporaries are cleaned once per folder at the commit, not once per file.
    return AtomicFile::open(target, /*clean_stale=*/false, std::move(record));
}

Result<AtomicFile, WriteFailure> AtomicFileBatch::stage_in(std::shared_ptr<const Folder> folder, std::string name,
                                                           AtLink at_link, std::shared_ptr<CommitRecord> record) {
    return AtomicFile::open_in(std::move(folder), std::move(name), /*clean_stale=*/false, at_link, std::move(record));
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
    staged_.push_back(Staged{target, file.folder_, file.name_, std::exchange(file.temp_, {}), std::move(file.record_)});
    return {};
}

BatchWriteFailure AtomicFileBatch::failed_at(const fs::path& target, WriteFailure failure) {
    const std::size_t at = staged_.size();
    discard();
    return BatchWriteFailure{at, target, std::move(failure)};
}

std::vector<const Folder*> AtomicFileBatch::touched_folders() const {
    std::vector<const Folder*> folders;
    for (const Staged& s : staged_) {
        if (std::find(folders.begin(), folders.end(), s.folder.get()) == folders.end()) folders.push_back(s.folder.get());
    }
    return folders;
}

Result<void, BatchWriteFailure> AtomicFileBatch::flush_staged(const std::vector<const Folder*>& folders) {
    auto abandon = [this](const Folder* folder, int err) -> Result<void, BatchWriteFailure> {
        const auto first = std::find_if(staged_.begin(), staged_.end(), [folder](const Staged& s) { return s.folder.get() == folder; });
        const std::size_t at = static_cast<std::size_t>(first - staged_.begin());
        BatchWriteFailure failure{at, staged_.at(at).target, WriteFailure{WriteFailure::Stage::Write, system_error_text(err)}};
        discard();
        return fail(std::move(failure));
    };
    // One flush per file system holding a temporary file, instead of one per file. A
    // temporary file is on its folder's file system.
    std::vector<dev_t> flushed;
    for (const Folder* folder : folders) {
        struct stat st {};
        if (::fstat(folder->fd(), &st) != 0) return abandon(folder, errno);
        if (std::find(flushed.begin(), flushed.end(), st.st_dev) != flushed.end()) continue;
        if (::syncfs(folder->fd()) != 0) {
            if (errno != ENOSYS) return abandon(folder, errno);
            for (std::size_t i = 0; i < staged_.size(); ++i) {
                if (int err = flush_one(*staged_[i].folder, staged_[i].temp); err != 0) return abandon(staged_[i].folder.get(), err);
            }
            return {};
        }
        flushed.push_back(st.st_dev);
    }
    return {};
}

std::optional<std::pair<std::size_t, int>> AtomicFileBatch::rename_staged(bool journaled) {
    for (std::size_t i = 0; i < staged_.size(); ++i) {
        if (journaled && i > 0) detail::commit_step(1 + i);
        const Staged& s = staged_[i];
        if (int err = detail::rename_fault(s.target); err != 0) return std::pair{i, err};
        if (::renameat(s.folder->fd(), s.temp.c_str(), s.folder->fd(), s.name.c_str()) != 0) return std::pair{i, errno};
    }
    return std::nullopt;
}

void AtomicFileBatch::remove_stale(const std::vector<const Folder*>& folders) {
    // An earlier run's leftovers for any of the targets, one scan per folder.
    for (const Folder* folder : folders) {
        std::unordered_set<std::string> digests;
        for (const Staged& s : staged_) {
            if (s.folder.get() == folder) digests.insert(name_digest(s.name));
        }
        remove_stale_temporaries(*folder, [&digests](std::string_view digest) { return digests.contains(std::string(digest)); });
    }
    staged_.clear();
}

Result<void, BatchWriteFailure> AtomicFileBatch::commit() {
    const std::vector<const Folder*> folders = touched_folders();
    DELVA_TRY_VOID(flush_staged(folders));
    if (const auto failed = rename_staged(/*journaled=*/false)) {
        const auto [at, err] = *failed;
        BatchWriteFailure failure{at, staged_[at].target, WriteFailure{WriteFailure::Stage::Commit, system_error_text(err)}};
        // The files before it are already replaced (each by its complete new content); the
        // rest keep their old content.
        remove_temporaries(at);
        for (const Folder* folder : folders) sync_folder(*folder);
        return fail(std::move(failure));
    }
    for (const Folder* folder : folders) sync_folder(*folder);
    remove_stale(folders);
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

void fail_renames(RenameFault hook) { g_rename_fault.store(hook); }

void on_temporary_made(TemporaryHook hook) { g_temporary_made.store(hook); }

std::string temporary_name(std::string_view target_name, std::string_view random) {
    return temp_name(target_name, random);
}

void fail_atomic_writes_after(std::optional<std::uint64_t> bytes) {
    g_fail_after.store(bytes ? *bytes : kNoFault);
}

}  // namespace testing

}  // namespace delva::files

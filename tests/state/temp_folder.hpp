#pragma once

// Small helpers shared by the state, file and project tests: a temporary folder removed at
// the end, whole-file reads, a folder that even root cannot write to, and the special files
// (pipes, devices) that must never be read, written or replaced as if they were files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace delva::test {

class TempFolder {
public:
    TempFolder() {
        std::string templ = (std::filesystem::temp_directory_path() / "delva-state-XXXXXX").string();
        char* made = ::mkdtemp(templ.data());
        path_ = made ? std::filesystem::path(made) : std::filesystem::path();
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void spit(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The names in `folder`, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Makes a folder refuse new entries. Permission bits do not stop root, so as root the
// folder is made immutable instead (ext4 and most local file systems support it). Restores
// the folder when it ends. `ok()` is false when neither works here.
class UnwritableFolder {
public:
    explicit UnwritableFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
        if (::geteuid() != 0) {
            ok_ = ::chmod(folder_.c_str(), 0555) == 0;
            immutable_ = false;
            return;
        }
        int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            ok_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
            immutable_ = ok_;
        }
        ::close(fd);
    }
    ~UnwritableFolder() {
        if (!ok_) return;
        if (!immutable_) {
            ::chmod(folder_.c_str(), 0755);
            return;
        }
        int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    bool ok() const { return ok_; }

private:
    std::filesystem::path folder_;
    bool ok_ = false;
    bool immutable_ = false;
};

// A named pipe where a file is expected. It never lets a faulty program hang the test: a
// reader is held open for its whole life, so a writer neither waits nor fails (what it wrote
// stays readable through pending()); and should a reader block on it, the pipe is opened for
// writing and closed again every two seconds, so that the reader sees an end of file and the
// test fails instead of hanging.
class NamedPipe {
public:
    explicit NamedPipe(std::filesystem::path path) : path_(std::move(path)) {
        EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0) << path_;
        reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        unblocker_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            while (!cv_.wait_for(lock, std::chrono::seconds(2), [this] { return done_; })) {
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
            }
        });
    }
    ~NamedPipe() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        unblocker_.join();
        if (reader_ >= 0) ::close(reader_);
    }
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // What has been written into the pipe and not yet read.
    std::string pending() const {
        std::string out;
        char buf[4096];
        for (ssize_t n; (n = ::read(reader_, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
        return out;
    }

private:
    std::filesystem::path path_;
    int reader_ = -1;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread unblocker_;
};

// A character device made for the test, with the numbers of /dev/null so that a faulty write
// to it does no harm. False when this machine does not let the test make one.
inline bool make_null_device(const std::filesystem::path& p) {
    return ::mknod(p.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
}

// The kind of what is at `p` (links not followed): S_IFREG, S_IFIFO, S_IFCHR, S_IFLNK…; 0 when
// nothing is there.
inline mode_t kind_of(const std::filesystem::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & S_IFMT;
}

}  // namespace delva::test

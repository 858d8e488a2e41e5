#pragma once

// The files named on the command line, held until the front end takes them with
// take_open_files.

#include <mutex>
#include <utility>
#include <string>
#include <vector>

namespace delva::app {

class PendingOpenFiles {
public:
    void append(const std::vector<std::string>& paths) {
        std::lock_guard lock(mutex_);
        paths_.insert(paths_.end(), paths.begin(), paths.end());
    }
    // The whole list, leaving it empty.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(paths_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> paths_;
};

}  // namespace delva::app

#pragma once

// The files named on the command line, held until the front end takes them with
// take_open_files.

#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include "models/json.hpp"
#include "models/json_record.hpp"

namespace delva {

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

// The paths as a JSON array of texts, repaired to UTF-8: how "open-files" and take_open_files
// send them.
inline std::string paths_json(const std::vector<std::string>& paths) {
    std::vector<std::string> repaired;
    repaired.reserve(paths.size());
    for (const std::string& p : paths) repaired.push_back(json::repair_utf8(p));
    return json::to_compact(repaired);
}

}  // namespace delva

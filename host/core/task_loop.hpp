#pragma once

// The event loop of the backends that have no toolkit loop of their own (web, testing): a
// queue of tasks run one after another on the thread that calls run().

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "host/core/host.hpp"

namespace delva::host {

class TaskLoop {
public:
    void post(Task task);
    // Runs tasks until quit(); gives quit's code. Tasks still queued then are dropped.
    int run();
    // Runs what is queued, waiting up to `wait` for the first task; false when none ran.
    bool run_pending(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    void quit(int code);
    bool quitting() const;

private:
    static void run_one(Task& task);

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Task> queue_;
    std::optional<int> quit_code_;
};

}  // namespace delva::host

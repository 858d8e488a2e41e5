#pragma once

// A few threads that run short tasks for one operation (a save, an open) and are gone when
// it ends. Tasks may queue further tasks; wait() returns once every task queued, directly
// or by another task, has run. The calling thread works too, so one worker means no extra
// thread at all.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace delva {

class WorkQueue {
public:
    explicit WorkQueue(unsigned workers);
    ~WorkQueue();  // waits, then joins
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // A task must not throw; a failure travels in what the task writes.
    void push(std::function<void()> task);
    // Runs tasks on this thread as well until none is queued or running.
    void wait();
    // Runs tasks on this thread as well until `done()` holds. `done` is asked with the queue's
    // lock held, first and whenever a task ends, so it must neither push nor wait.
    void wait_until(const std::function<bool()>& done);

private:
    bool run_one(std::unique_lock<std::mutex>& lock);
    void work();

    std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    const unsigned workers_;
    std::vector<std::thread> threads_;  // started by the first push, under mutex_
};

// Runs `task(i)` for every i in [0, count) on up to `workers` threads, this one among them
// (task 0 runs here), and returns once all have ended. The first exception of a task, in the
// order of i, is thrown here then: a task may fail as it would on one thread.
template <class Task>
void run_each(unsigned workers, std::size_t count, const Task& task) {
    if (count == 0) return;
    std::vector<std::exception_ptr> thrown(count);
    auto guarded = [&](std::size_t i) {
        try {
            task(i);
        } catch (...) {
            thrown[i] = std::current_exception();
        }
    };
    {
        WorkQueue queue(static_cast<unsigned>(std::min<std::size_t>(std::max(workers, 1u), count)));
        for (std::size_t i = 1; i < count; ++i) queue.push([&guarded, i] { guarded(i); });
        guarded(0);
        queue.wait();
    }
    for (const std::exception_ptr& e : thrown) {
        if (e) std::rethrow_exception(e);
    }
}

}  // namespace delva

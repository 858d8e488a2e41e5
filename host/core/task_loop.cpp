/*
 * Runs queued tasks in order on the thread that calls run or run_pending, while other threads may
 * post or quit. The mutex guards the queue and the quit code, and the code, once set, ends both
 * ways of running.
 */
#include "host/core/task_loop.hpp"

#include <exception>

#include "host/core/log.hpp"

namespace delva::host {

void TaskLoop::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (quit_code_) return;
        queue_.push_back(std::move(task));
    }
    cv_.notify_one();
}

void TaskLoop::run_one(Task& task) {
    try {
        task();
    } catch (const std::exception& e) {
        log::error("delva_host", "a task of the event loop ended with an exception: {}", e.what());
    } catch (...) {
        log::error("delva_host", "a task of the event loop ended with an unknown exception");
    }
}

int TaskLoop::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [&] { return quit_code_ || !queue_.empty(); });
        if (quit_code_) {
            queue_.clear();
            return *quit_code_;
        }
        Task task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        run_one(task);
        // The captures are destroyed before the lock is taken again; a destructor that calls post
        // would otherwise block on this same mutex.
        task = nullptr;
        lock.lock();
    }
}

bool TaskLoop::run_pending(std::chrono::milliseconds wait) {
    std::deque<Task> batch;
    {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, wait, [&] { return quit_code_ || !queue_.empty(); });
        if (quit_code_) return false;
        batch.swap(queue_);
    }
    // The whole batch runs, even when one of its tasks calls quit; tasks posted meanwhile wait for
    // the next call.
    for (auto& task : batch) run_one(task);
    return !batch.empty();
}

void TaskLoop::quit(int code) {
    {
        std::lock_guard lock(mutex_);
        // The first code wins; later calls leave it.
        if (!quit_code_) quit_code_ = code;
    }
    cv_.notify_all();
}

bool TaskLoop::quitting() const {
    std::lock_guard lock(mutex_);
    return quit_code_.has_value();
}

}  // namespace delva::host

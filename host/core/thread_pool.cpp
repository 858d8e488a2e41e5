/*
 * Runs submitted tasks on detached threads, started on demand up to max_threads, beyond which
 * tasks wait in the queue. Since nothing is joined, threads_ records how many are still alive, and
 * stop waits for it to reach zero. The mutex guards the queue, both counters and stopping_.
 */
#include "host/core/thread_pool.hpp"

#include <pthread.h>

#include <chrono>
#include <exception>
#include <thread>

#include "host/core/log.hpp"

namespace delva::host {

ElasticThreadPool::ElasticThreadPool(Options options) : options_(std::move(options)) {
    if (!options_.start_resident) return;
    std::lock_guard lock(mutex_);
    for (unsigned i = 0; i < options_.resident; ++i) start_thread(true);
}

ElasticThreadPool::~ElasticThreadPool() { stop(); }

bool ElasticThreadPool::submit(Task task) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(task));
    // The new task is already in the queue here. With one idle thread and one task not yet picked
    // up, the queue holds two, 1 < 2, and a thread is started.
    if (idle_ < queue_.size() && threads_ < options_.max_threads) start_thread(threads_ < options_.resident);
    cv_.notify_one();
    return true;
}

void ElasticThreadPool::stop() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    cv_.notify_all();
    // A task must not call stop: its own thread would still be counted and the wait would not end.
    gone_.wait(lock, [&] { return threads_ == 0; });
}

void ElasticThreadPool::start_thread(bool resident) {
    ++threads_;
    // Counted as idle before it runs, so that the next submit already reckons with it.
    ++idle_;
    std::thread([this, resident] { work(resident); }).detach();
}

void ElasticThreadPool::work(bool resident) {
    if (!options_.thread_name.empty()) pthread_setname_np(pthread_self(), options_.thread_name.c_str());
    std::unique_lock lock(mutex_);
    for (;;) {
        bool woke = cv_.wait_for(lock, std::chrono::seconds(30), [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) {
            // Queued tasks come first even while stopping; a thread leaves only with an empty
            // queue, and a resident one ignores the timeout.
            if (stopping_ || (!woke && !resident)) break;
            continue;
        }
        Task task = std::move(queue_.front());
        queue_.pop_front();
        --idle_;
        lock.unlock();
        try {
            task();
        } catch (const std::exception& e) {
            log::error(options_.log_target, "{} ended with an exception: {}", options_.what, e.what());
        } catch (...) {
            log::error(options_.log_target, "{} ended with an unknown exception", options_.what);
        }
        // Whatever the task holds is released before the lock is taken again.
        task = nullptr;
        lock.lock();
        ++idle_;
    }
    --idle_;
    --threads_;
    // Notified under the lock: once stop() sees zero threads this thread touches nothing.
    gone_.notify_all();
}

}  // namespace delva::host

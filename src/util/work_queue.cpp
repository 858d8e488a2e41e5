#include "util/work_queue.hpp"

namespace delva {

// The threads start with the first task: a queue made for work that turns out small (a short
// entry, a file of one run) costs no threads.
WorkQueue::WorkQueue(unsigned workers) : workers_(workers) {}

WorkQueue::~WorkQueue() {
    wait();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
}

void WorkQueue::push(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
        if (threads_.empty()) {
            for (unsigned i = 1; i < workers_; ++i) threads_.emplace_back([this] { work(); });
        }
    }
    cv_.notify_one();
    idle_.notify_one();
}

bool WorkQueue::run_one(std::unique_lock<std::mutex>& lock) {
    if (queue_.empty()) return false;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    task();
    task = nullptr;  // what the task held goes before the next one starts
    lock.lock();
    --running_;
    // Every end of a task: wait_until's callers wait for one in particular.
    idle_.notify_all();
    return true;
}

void WorkQueue::wait() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (run_one(lock)) continue;
        if (running_ == 0) return;
        // Another thread's task may still queue more work for us.
        idle_.wait(lock, [&] { return !queue_.empty() || running_ == 0; });
    }
}

void WorkQueue::wait_until(const std::function<bool()>& done) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (done()) return;
        if (run_one(lock)) continue;
        idle_.wait(lock, [&] { return done() || !queue_.empty(); });
    }
}

void WorkQueue::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_ && queue_.empty()) return;
        run_one(lock);
    }
}

}  // namespace delva

#pragma once

// A pool of threads that grows by one whenever a task arrives and no thread is idle, so that a
// slow task (a long command, a dialog the user keeps open, an open event stream) never holds
// up another one. The first `resident` threads stay; the others leave after a while without
// work. Both the command workers and the loopback server's connection handlers use it.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "host/core/host.hpp"

namespace delva::host {

class ElasticThreadPool {
public:
    struct Options {
        unsigned resident = 1;
        bool start_resident = false;  // start the resident threads at once, not on demand
        unsigned max_threads = 1024;
        std::string thread_name;      // at most 15 bytes (the system's limit)
        std::string what;             // the log's word for a task: "task", "HTTP request"
        std::string log_target = "delva_host";
    };

    explicit ElasticThreadPool(Options options);
    ~ElasticThreadPool();
    ElasticThreadPool(const ElasticThreadPool&) = delete;
    ElasticThreadPool& operator=(const ElasticThreadPool&) = delete;

    // False, and the task dropped, once stop() has begun.
    bool submit(Task task);
    // Runs what is queued, then waits for every thread to leave.
    void stop();

    unsigned resident() const { return options_.resident; }

private:
    void start_thread(bool resident);  // with mutex_ held
    void work(bool resident);

    const Options options_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable gone_;
    std::deque<Task> queue_;
    std::size_t idle_ = 0;
    unsigned threads_ = 0;
    bool stopping_ = false;
};

}  // namespace delva::host

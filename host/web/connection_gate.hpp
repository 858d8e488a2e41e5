#pragma once

// The loopback server's door. httplib gives every accepted connection a handler thread at
// once and lets it wait as long as the client likes between bytes, so a local program
// without the token could hold every handler with connections that never finish their
// headers, or send headers without end. Here a connection first waits in one reception
// thread, which costs it no handler, until its request line and headers are complete (within
// a size, a line count and a time); only then is it handed to a handler. A connection whose
// request carries a valid token may use every handler; the others share all but a reserve,
// and wait their turn in the reception's queue, so the page always finds a handler free.
//
// The handler serves the connection with httplib's request processing over a stream of our
// own, which gives every read and write a timeout and bounds the headers of the requests that
// follow on the same connection as well.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/core/thread_pool.hpp"

namespace delva::host::web {

struct GateLimits {
    std::size_t header_bytes = 16 * 1024;  // the request line and the headers together
    std::size_t header_lines = 100;
    // From the first byte a request may have (the connection, or the previous answer) to its
    // blank line.
    std::chrono::milliseconds header_time{10'000};
    // Any one read of a body, any one write.
    std::chrono::milliseconds io_time{5'000};
    unsigned handlers = 2048;  // handler threads at most
    unsigned reserve = 64;     // of them, kept for requests that carry a valid token
    std::size_t waiting = 4096;  // complete requests waiting for a handler; more are refused
    int backlog = 1024;
};

// What the gate read of a request's head, as the client sent it.
struct RequestHead {
    std::string_view target;         // as in the request line ("/events?token=…")
    std::string_view authorization;  // the first Authorization header's value, or empty
    // The value of every Host and of every Origin header, in order and without the blanks
    // around it, an empty one included: httplib drops a header without a value, so its view
    // of a request could show only our Origin where an empty one stood beside it.
    std::vector<std::string_view> hosts;
    std::vector<std::string_view> origins;
};

class GatedServer final : public httplib::Server {
public:
    // `trusted` tells whether a complete request head carries a valid token; it runs on the
    // reception thread and must not block.
    GatedServer(GateLimits limits, std::function<bool(const RequestHead&)> trusted);
    ~GatedServer() override;

    // After binding: httplib listens with a backlog of 5, so bursts of connections wait for
    // SYN retries.
    void raise_backlog();
    // After stop() and the end of the listening thread: refuses what waits, ends the handlers.
    void stop_gate();

    // For the answer being written on this handler thread: close the connection after it (an
    // answer given before the body was read leaves that body unread).
    static void close_after_answer();

    // Parses the head of a request: its target, Authorization value, Host and Origin headers;
    // false when it is not a head to serve: its request line is not one, a header line is
    // folded, a header's name holds a blank (one before its colon), its Content-Length is no
    // number or it has two of different values, or it has both Content-Length and
    // Transfer-Encoding. Refused then with 400, on a connection's first request by reception,
    // on a later one by the Host check.
    static bool parse_head(std::string_view head, RequestHead& out);

    // The head of the request being handled on this handler thread, as the gate read it from
    // the connection, the first request of a connection and every later one alike; null
    // outside a handler or when its request line was not one.
    static const RequestHead* current_head();

private:
    struct Connection {
        int fd = -1;
        std::string bytes;  // what reception read: the head, and perhaps the start of a body
        bool trusted = false;
        std::chrono::steady_clock::time_point deadline;
    };

    bool process_and_close_socket(socket_t sock) override;
    void reception();
    // Reads what is there; false when the connection is done with (closed or refused).
    bool receive(Connection& c);
    void admit(Connection c);
    void serve(Connection c);
    void wake();

    const GateLimits limits_;
    const std::function<bool(const RequestHead&)> trusted_;
    host::ElasticThreadPool handlers_;
    int wake_fd_ = -1;
    std::thread reception_;
    std::atomic<bool> stopping_{false};

    std::mutex mutex_;
    std::vector<Connection> arrived_;        // accepted, not yet with reception
    std::deque<Connection> waiting_;         // complete, untrusted, waiting for a handler
    unsigned general_busy_ = 0;              // handlers serving untrusted connections
};

}  // namespace delva::host::web

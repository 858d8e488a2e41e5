#include "host/web/connection_gate.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "host/core/log.hpp"

namespace delva::host::web {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::string_view kTarget = "delva_host::web";
thread_local bool t_close_after_answer = false;
thread_local const RequestHead* t_head = nullptr;

int poll_one(int fd, short events, milliseconds timeout) {
    pollfd p{fd, events, 0};
    for (;;) {
        int rc = ::poll(&p, 1, static_cast<int>(std::max<milliseconds::rep>(timeout.count(), 0)));
        if (rc < 0 && errno == EINTR) continue;
        return rc;
    }
}

milliseconds until(Clock::time_point deadline) {
    return std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
}

// An answer written straight to a connection no handler took; best effort.
void refuse(int fd, std::string_view status_line) {
    std::string text = "HTTP/1.1 ";
    text.append(status_line);
    text.append("\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Ends a connection. After an answer given before the body was read, the unread body would
// make the system reset the connection, and the client could lose the answer: the sending
// side is closed first and a little of what still arrives is read away (never on the
// reception thread, which must not wait on one client).
void close_connection(int fd, bool linger) {
    ::shutdown(fd, SHUT_WR);
    if (linger) {
        char buf[4096];
        const auto end = Clock::now() + milliseconds(200);
        for (std::size_t drained = 0; drained < (1u << 20) && poll_one(fd, POLLIN, until(end)) > 0;) {
            ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            drained += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
}

void address_of(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                  : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    if (rc != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        port = ntohs(a->sin6_port);
    }
    ip = text;
}

// Where a request head ends: the index just past its blank line, or npos. Also counts its
// lines so far.
std::size_t head_end(std::string_view bytes, std::size_t& lines) {
    lines = 0;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n') continue;
        ++lines;
        std::size_t len = i - line_start;
        if (len == 0 || (len == 1 && bytes[line_start] == '\r')) return i + 1;
        line_start = i + 1;
    }
    return std::string_view::npos;
}

// A socket stream for httplib's request processing: reads and writes with timeouts, and the
// head of each request bounded in size, lines and time. It keeps the head of the request being
// handled as it came (current_head), for the checks that httplib's parsed headers would fool.
class GuardedStream final : public httplib::Stream {
public:
    GuardedStream(int fd, std::string bytes, const GateLimits& limits)
        : fd_(fd), buf_(std::move(bytes)), limits_(limits) {
        // A send larger than the socket's buffer waits inside the call, past the poll.
        timeval tv{static_cast<time_t>(limits.io_time.count() / 1000),
                   static_cast<suseconds_t>(limits.io_time.count() % 1000 * 1000)};
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        // An answer goes out as a head and a body in two sends; held back for the client's
        // acknowledgement of the head, which a browser delays, the body would wait some 40 ms.
        int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        begin_request();
    }

    ~GuardedStream() override { t_head = nullptr; }

    void begin_request() {
        in_head_ = true;
        head_.clear();
        t_head = nullptr;
        head_bytes_ = 0;
        head_lines_ = 0;
        line_length_ = 0;
        after_cr_ = false;
        head_deadline_ = Clock::now() + limits_.header_time;
    }

    // Waits up to `idle` for the next request of a kept-alive connection.
    bool wait_for_request(milliseconds idle) {
        if (at_ < buf_.size()) return true;
        return poll_one(fd_, POLLIN, idle) > 0;
    }

    bool is_readable() const override { return at_ < buf_.size() || poll_one(fd_, POLLIN, read_timeout()) > 0; }
    bool is_writable() const override { return poll_one(fd_, POLLOUT, limits_.io_time) > 0; }

    ssize_t read(char* ptr, size_t size) override {
        if (at_ == buf_.size()) {
            int got = fill();
            if (got <= 0) return got;
        }
        std::size_t n = std::min(size, buf_.size() - at_);
        if (in_head_ && !count_head(n)) return -1;
        std::copy_n(buf_.data() + at_, n, ptr);
        at_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        for (;;) {
            ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, false, ip, port); }
    socket_t socket() const override { return fd_; }

private:
    milliseconds read_timeout() const {
        return in_head_ ? std::min(limits_.io_time, until(head_deadline_)) : limits_.io_time;
    }

    // 1: bytes buffered; 0: the client ended; -1: a timeout or a failure.
    int fill() {
        if (read_timeout().count() <= 0 || poll_one(fd_, POLLIN, read_timeout()) <= 0) return -1;
        buf_.resize(16 * 1024);
        at_ = 0;
        for (;;) {
            ssize_t n = ::recv(fd_, buf_.data(), buf_.size(), 0);
            if (n < 0 && errno == EINTR) continue;
            buf_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            return n > 0 ? 1 : n == 0 ? 0 : -1;
        }
    }

    // Counts and keeps the head bytes among the next `n` (httplib reads a head byte by byte);
    // false past a limit.
    bool count_head(std::size_t n) {
        for (std::size_t i = 0; i < n && in_head_; ++i) {
            char c = buf_[at_ + i];
            if (++head_bytes_ > limits_.header_bytes) return false;
            head_.push_back(c);
            if (c == '\n') {
                // httplib ends a line only at CRLF and the head only at an empty line: at a bare
                // LF it would read on past the head judged here.
                if (!after_cr_) return false;
                if (++head_lines_ > limits_.header_lines) return false;
                if (line_length_ == 0) end_head();
                line_length_ = 0;
            } else if (after_cr_) {
                return false;  // a CR not followed by LF
            } else if (c != '\r') {
                ++line_length_;
            }
            after_cr_ = c == '\r';
        }
        return true;
    }

    void end_head() {
        in_head_ = false;
        t_head = GatedServer::parse_head(head_, parsed_) ? &parsed_ : nullptr;
    }

    int fd_;
    std::string buf_;
    std::size_t at_ = 0;
    const GateLimits& limits_;
    bool in_head_ = true;
    std::string head_;    // of the request being read or handled
    RequestHead parsed_;  // views into head_
    std::size_t head_bytes_ = 0;
    std::size_t head_lines_ = 0;
    std::size_t line_length_ = 0;
    bool after_cr_ = false;  // the last head byte was a CR
    Clock::time_point head_deadline_;
};

// httplib hands each accepted socket to its task queue; this one runs the hand-over at once
// on the listening thread, which only passes the socket to reception.
class InlineTaskQueue final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The one length a Content-Length value gives, or none when it gives no number, or several
// that differ: "2, 3" on one line is two Content-Length as much as two lines are.
std::optional<std::string_view> length_of(std::string_view value) {
    std::optional<std::string_view> length;
    for (std::size_t at = 0; at <= value.size();) {
        const std::size_t comma = std::min(value.find(',', at), value.size());
        const std::string_view number = trimmed(value.substr(at, comma - at));
        if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        if (length && *length != number) return std::nullopt;
        length = number;
        at = comma + 1;
    }
    return length;
}

}  // namespace

GatedServer::GatedServer(GateLimits limits, std::function<bool(const RequestHead&)> trusted)
    : limits_(limits),
      trusted_(std::move(trusted)),
      handlers_({8, false, limits.handlers, "delva-http", "HTTP request", std::string(kTarget)}) {
    new_task_queue = [] { return new InlineTaskQueue; };
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    reception_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "delva-door");
        reception();
    });
}

GatedServer::~GatedServer() { stop_gate(); }

void GatedServer::raise_backlog() {
    if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, limits_.backlog);
}

void GatedServer::close_after_answer() { t_close_after_answer = true; }

const RequestHead* GatedServer::current_head() { return t_head; }

bool GatedServer::parse_head(std::string_view head, RequestHead& out) {
    std::size_t eol = head.find('\n');
    if (eol == std::string_view::npos) return false;
    std::string_view line = trimmed(head.substr(0, eol));
    std::size_t sp1 = line.find(' ');
    std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos) return false;
    out.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    out.authorization = {};
    out.hosts.clear();
    out.origins.clear();
    bool authorized = false;
    std::optional<std::string_view> content_length;  // the length the first one gave
    bool transfer_encoding = false;
    for (std::size_t at = eol + 1; at < head.size();) {
        std::size_t end = head.find('\n', at);
        if (end == std::string_view::npos) end = head.size();
        std::string_view h = head.substr(at, end - at);
        at = end + 1;
        // A line that starts with a blank continues the header before it (obs-fold), and
        // httplib reads it as a header of its own instead: "Origin: ours" followed by
        // " http://evil.example" is our Origin to httplib and to the Host check, another to
        // whoever unfolds it.
        if (!h.empty() && (h.front() == ' ' || h.front() == '\t')) return false;
        std::size_t colon = h.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = h.substr(0, colon);
        // A name ends at its colon. With a blank before it, "Origin : http://evil.example" is
        // a header of another name to httplib and to the Origin check, and the Origin to a
        // reader that drops the blank.
        if (name.find_first_of(" \t") != std::string_view::npos) return false;
        const std::string_view value = trimmed(h.substr(colon + 1));
        // A body framed two ways ends where one reader says and another does not: what follows
        // could pass for a request of its own, never judged as one. So does one framed by a
        // length that is no number, which each reader makes its own of. Several Content-Length
        // that give the same digits frame it one way, whichever a reader takes: taken as one.
        if (equals_ignoring_case(name, "Content-Length")) {
            const std::optional<std::string_view> length = length_of(value);
            if (!length || (content_length && *content_length != *length)) return false;
            content_length = length;
        }
        transfer_encoding = transfer_encoding || equals_ignoring_case(name, "Transfer-Encoding");
        if (content_length && transfer_encoding) return false;
        if (!authorized && equals_ignoring_case(name, "Authorization")) {
            out.authorization = value;
            authorized = true;
        } else if (equals_ignoring_case(name, "Host")) {
            out.hosts.push_back(value);
        } else if (equals_ignoring_case(name, "Origin")) {
            out.origins.push_back(value);
        }
    }
    return true;
}

void GatedServer::wake() {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
}

bool GatedServer::process_and_close_socket(socket_t sock) {
    if (stopping_) {
        ::close(sock);
        return false;
    }
    Connection c;
    c.fd = sock;
    c.deadline = Clock::now() + limits_.header_time;
    {
        std::lock_guard lock(mutex_);
        arrived_.push_back(std::move(c));
    }
    wake();
    return true;
}

bool GatedServer::receive(Connection& c) {
    char buf[4096];
    bool ended = false;  // the client sent all it will (it may still read the answer)
    for (;;) {
        ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            ended = true;
            break;
        }
        c.bytes.append(buf, static_cast<std::size_t>(n));
        if (c.bytes.size() > limits_.header_bytes) break;
    }
    std::size_t lines = 0;
    std::size_t end = head_end(c.bytes, lines);
    if (end == std::string::npos || end > limits_.header_bytes || lines > limits_.header_lines) {
        if (c.bytes.size() <= limits_.header_bytes && lines <= limits_.header_lines) {
            if (!ended) return true;  // more to come
            ::close(c.fd);
            return false;
        }
        refuse(c.fd, "431 Request Header Fields Too Large");
        close_connection(c.fd, false);
        return false;
    }
    RequestHead head;
    if (!parse_head(std::string_view(c.bytes).substr(0, end), head)) {
        refuse(c.fd, "400 Bad Request");
        close_connection(c.fd, false);
        return false;
    }
    c.trusted = trusted_(head);
    admit(std::move(c));
    return false;
}

void GatedServer::reception() {
    std::vector<Connection> reading;
    std::vector<pollfd> fds;
    while (!stopping_) {
        fds.assign(1, pollfd{wake_fd_, POLLIN, 0});
        auto next = Clock::now() + milliseconds(1000);
        for (const auto& c : reading) {
            fds.push_back(pollfd{c.fd, POLLIN, 0});
            next = std::min(next, c.deadline);
        }
        int rc = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<milliseconds::rep>(until(next).count(), 0)));
        if (rc < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) {
            std::uint64_t n;
            (void)!::read(wake_fd_, &n, sizeof n);
        }
        const auto now = Clock::now();
        std::vector<Connection> kept;
        kept.reserve(reading.size());
        for (std::size_t i = 0; i < reading.size(); ++i) {
            Connection& c = reading[i];
            if (fds[i + 1].revents != 0) {
                if (!receive(c)) continue;
            }
            if (now >= c.deadline) {
                refuse(c.fd, "408 Request Timeout");
                close_connection(c.fd, false);
                continue;
            }
            kept.push_back(std::move(c));
        }
        reading = std::move(kept);
        std::lock_guard lock(mutex_);
        for (auto& c : arrived_) reading.push_back(std::move(c));
        arrived_.clear();
    }
    for (auto& c : reading) ::close(c.fd);
}

void GatedServer::admit(Connection c) {
    {
        std::lock_guard lock(mutex_);
        if (!c.trusted) {
            const unsigned general = limits_.handlers > limits_.reserve ? limits_.handlers - limits_.reserve : 1;
            if (general_busy_ >= general) {
                if (waiting_.size() >= limits_.waiting) {
                    refuse(c.fd, "503 Service Unavailable");
                    close_connection(c.fd, false);
                    return;
                }
                waiting_.push_back(std::move(c));
                return;
            }
            ++general_busy_;
        }
    }
    auto shared = std::make_shared<Connection>(std::move(c));
    if (!handlers_.submit([this, shared] { serve(std::move(*shared)); })) ::close(shared->fd);
}

void GatedServer::serve(Connection c) {
    {
        GuardedStream stream(c.fd, std::move(c.bytes), limits_);
        t_close_after_answer = false;
        for (std::size_t left = keep_alive_max_count_; left > 0 && is_running() && !stopping_; --left) {
            if (left != keep_alive_max_count_) {
                if (!stream.wait_for_request(std::chrono::seconds(keep_alive_timeout_sec_))) break;
                stream.begin_request();
            }
            bool closed = false;
            bool ok = process_request(stream, left == 1, closed, nullptr);
            if (!ok || closed || t_close_after_answer) break;
        }
        close_connection(c.fd, t_close_after_answer);
        t_close_after_answer = false;
    }
    if (c.trusted) return;
    std::optional<Connection> next;
    {
        std::lock_guard lock(mutex_);
        if (!waiting_.empty() && !stopping_) {
            next = std::move(waiting_.front());
            waiting_.pop_front();
        } else {
            --general_busy_;
        }
    }
    // The handler's slot passes to the next waiting connection.
    if (next) {
        auto shared = std::make_shared<Connection>(std::move(*next));
        if (!handlers_.submit([this, shared] { serve(std::move(*shared)); })) ::close(shared->fd);
    }
}

void GatedServer::stop_gate() {
    if (stopping_.exchange(true)) return;
    wake();
    if (reception_.joinable()) reception_.join();
    {
        std::lock_guard lock(mutex_);
        for (auto& c : arrived_) ::close(c.fd);
        arrived_.clear();
        for (auto& c : waiting_) ::close(c.fd);
        waiting_.clear();
    }
    handlers_.stop();
    if (wake_fd_ >= 0) ::close(wake_fd_);
    wake_fd_ = -1;
}

}  // namespace delva::host::web

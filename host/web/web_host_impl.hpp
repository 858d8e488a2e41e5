#pragma once

// The loopback backend's parts, one file each: the hooks (web_host.cpp), the requests and
// their routes (routes.cpp), the event streams (event_streams.cpp), the page response
// (page_response.cpp) and the test hooks (test_hooks.cpp). Private to host/web.

#include <fmt/core.h>
#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/core/task_loop.hpp"
#include "host/web/connection_gate.hpp"
#include "host/web/web_host.hpp"

namespace delva::host::web {

inline constexpr std::string_view kTarget = "delva_host::web";
inline constexpr std::size_t kTokenBytes = 32;
inline constexpr std::size_t kMaxBacklog = 10000;
inline constexpr std::size_t kMaxBody = std::size_t(256) << 20;

// A failure text as the JSON string the page reads.
void reply_text(httplib::Response& res, int status, std::string_view text);
std::string sse_frame(std::string_view event, std::string_view payload);

// A window's address: its route with the window's token added to the route's own query.
inline std::string window_url(std::string_view route, std::string_view token) {
    std::string url(route.empty() ? "/" : route);
    url += url.find('?') == std::string::npos ? "?token=" : "&token=";
    url += token;
    return url;
}

struct Stream {
    std::string token;  // of the window when the stream connected
    std::deque<std::string> frames;
    bool closed = false;
};

struct Window {
    WindowSpec spec;
    std::string token;
    bool open = true;  // from its creation (waiting for its page) until its last stream closed
    std::vector<std::shared_ptr<Stream>> streams;
    std::deque<std::string> backlog;  // events sent while no stream was connected
};

class WebHostImpl final : public WebHost {
public:
    WebHostImpl(HostConfig config, WebOptions options);
    ~WebHostImpl() override;

    int port() const override { return port_; }

    std::string main_token() const override {
        std::lock_guard lock(mutex_);
        return main_token_;
    }

    std::string token_of(std::string_view label) const override {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(label);
        return it != windows_.end() && it->second.open ? it->second.token : std::string();
    }

protected:
    Result<int> run_impl() override;
    Status emit_impl(std::string_view label, std::string_view event, std::string_view payload) override;
    std::vector<std::string> window_labels_impl() override;
    Status open_window_impl(const WindowSpec& spec) override;
    Status focus_window_impl(std::string_view label) override;
    Status close_window_impl(std::string_view label) override;
    Status destroy_window_impl(std::string_view label) override;
    Status set_window_title_impl(std::string_view label, std::string_view title) override;
    Status set_menu_impl(const MenuModel&) override;
    DialogAnswer show_dialog_impl(const DialogRequest& request) override;
    Status open_url_impl(std::string_view url) override;
    void post_impl(Task task) override;
    void exit_impl(int code) override;
    void restart_impl() override;

private:
    // Called with mutex_ held: to the window's streams, or held until one connects.
    void deliver(Window& w, std::string frame);
    // The window a token belongs to; called with mutex_ held.
    Window* window_of_token(std::string_view token);
    // The label of the window whose token the request carries.
    std::optional<std::string> caller(const httplib::Request& req);
    // The Host and Origin rule; false when refused, with the answer set.
    bool check_host(httplib::Response& res) const;
    // Whether a request head carries the token of an open window (reception's question).
    bool carries_token(const RequestHead& head);

    void install_routes();
    // Decides what can be decided from the request line and the headers alone, before a byte
    // of the body is read: the Host and Origin, one Host header, the token of every POST, and
    // the methods and paths that take no body here. Handled: the answer is set.
    httplib::Server::HandlerResponse screen(const httplib::Request& req, httplib::Response& res);
    // POST routes read their body themselves: httplib refuses a POST without Content-Length
    // (what `curl -X POST` sends), which here simply has no body. A body that ends early (a
    // Content-Length the client never filled, a broken chunk, a read that timed out) answers
    // 400 and never reaches the handler.
    template <class F>
    void post(const std::string& pattern, F handler) {
        server_.Post(pattern, [handler](const httplib::Request& req, httplib::Response& res,
                                        const httplib::ContentReader& reader) {
            std::string body;
            bool too_large = false;
            bool complete = true;
            if (req.has_header("Content-Length") || req.get_header_value("Transfer-Encoding") == "chunked") {
                complete = reader([&](const char* data, std::size_t n) {
                    if (body.size() + n > kMaxBody) {
                        too_large = true;
                        return false;
                    }
                    body.append(data, n);
                    return true;
                });
            }
            if (too_large) return reply_text(res, 413, "request body too large");
            if (!complete) {
                res.set_header("Connection", "close");
                return reply_text(res, 400, "incomplete request body");
            }
            handler(req, body, res);
        });
    }
    void handle_ipc(const httplib::Request& req, const std::string& body, httplib::Response& res);
    void handle_events(const httplib::Request& req, httplib::Response& res);
    void handle_asset(const httplib::Request& req, httplib::Response& res);
    void install_test_hooks();

    void shutdown_server() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        streams_cv_.notify_all();
        server_.stop();
        if (listener_.joinable()) listener_.join();
        server_.stop_gate();
    }

    WebOptions options_;
    GatedServer server_;
    std::thread listener_;
    TaskLoop loop_;
    std::atomic<int> port_{0};
    std::atomic<bool> restart_{false};

    mutable std::mutex mutex_;
    std::condition_variable streams_cv_;
    std::string main_token_;
    std::map<std::string, Window, std::less<>> windows_;
    bool stopping_ = false;
    std::deque<DialogAnswer> dialog_answers_;
    std::vector<DialogRequest> dialog_requests_;
    std::vector<std::string> opened_;
};


}  // namespace delva::host::web

// The loopback backend's hooks: windows, events, dialogs and the event loop.

#include "host/web/web_host_impl.hpp"

#include <pthread.h>

#include <csignal>
#include <cstdio>

#include "host/core/log.hpp"
#include "host/core/opener.hpp"
#include "host/core/process.hpp"
#include "host/core/random.hpp"

namespace delva::host::web {
namespace {

}  // namespace

namespace {

// Translates the options into the gate's own type, so that server_ can be built in the
// constructor's initializer list.
GateLimits gate_limits(const WebOptions& o) {
    GateLimits l;
    l.handlers = o.handlers;
    l.reserve = o.reserved_handlers;
    l.header_time = o.header_time;
    return l;
}

}  // namespace

// Reads options_, not the parameter, which has been moved from by then; this needs options_ to be
// declared before server_. The callback looks at window state declared after server_, so it must
// not be called before construction ends.
WebHostImpl::WebHostImpl(HostConfig config, WebOptions options)
    : WebHost(std::move(config)),
      options_(std::move(options)),
      server_(gate_limits(options_), [this](const RequestHead& head) { return carries_token(head); }) {}

// Workers stop first, while the server still exists. After a normal run shutdown_server has
// already been called once; its joinable() check then skips the second join.
WebHostImpl::~WebHostImpl() {
    stop_workers();
    shutdown_server();
}

// Queues one event for a window's streams, or in its backlog when none is connected. Success means
// queued, not received by the page.
Status WebHostImpl::emit_impl(std::string_view label, std::string_view event, std::string_view payload) {
    // A line break ends a field in an event stream, so the second line of a payload such as "a\nb"
    // would be read as a field of its own.
    if (event.find_first_of("\r\n") != std::string_view::npos || payload.find_first_of("\r\n") != std::string_view::npos) {
        return fail("event names and payloads must be one line");
    }
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(label);
        if (it == windows_.end()) return fail(fmt::format("window {} not found", label));
        deliver(it->second, sse_frame(event, payload));
    }
    // Notified after the lock is released, so that woken stream threads do not at once block on
    // mutex_.
    streams_cv_.notify_all();
    return {};
}

std::vector<std::string> WebHostImpl::window_labels_impl() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [label, w] : windows_) {
        if (w.open) out.push_back(label);
    }
    return out;
}

// Registers the window and its token first and asks the main page second, so the new page finds
// its token known however soon it connects. The token is made before the lock, and a failure there
// leaves the table as it was.
Status WebHostImpl::open_window_impl(const WindowSpec& spec) {
    DELVA_TRY(std::string token, random_hex(kTokenBytes));
    std::string url = window_url(spec.route, token);
    {
        std::lock_guard lock(mutex_);
        Window w;
        w.spec = spec;
        w.token = token;
        auto it = windows_.find(spec.label);
        if (it != windows_.end()) {
            // A closed window opened again: the old page's token stops working.
            for (auto& s : it->second.streams) s->closed = true;
            // Replaces the spec, the token and any backlog of the old window. Its streams had to
            // be marked before this, since the assignment drops the list; whoever still holds a
            // Stream shares ownership of it.
            it->second = std::move(w);
        } else {
            windows_.emplace(spec.label, std::move(w));
        }
    }
    streams_cv_.notify_all();
    // A browser decides much of this itself; the page gets the whole description and uses
    // what window.open can express.
    std::string payload = json::write_compact(json::Value::object({
        {"label", json::Value::string(spec.label), {}},
        {"url", json::Value::string(url), {}},
        {"title", json::Value::string(json::repair_utf8(spec.title)), {}},
        {"width", json::Value::integer(spec.width), {}},
        {"height", json::Value::integer(spec.height), {}},
        {"resizable", json::Value::boolean(spec.resizable), {}},
        {"visible", json::Value::boolean(spec.visible), {}},
        {"minimizable", json::Value::boolean(spec.minimizable), {}},
        {"maximizable", json::Value::boolean(spec.maximizable), {}},
        {"centered", json::Value::boolean(spec.centered), {}},
        {"menuBar", json::Value::boolean(spec.menu_bar), {}},
    }));
    // The first page is opened by the user from the ready line, so nobody is asked for it.
    // emit_impl locks mutex_ itself and must be called outside the block above. A failure is only
    // logged: the window stays registered, waiting for a page.
    if (spec.label != "main") {
        auto s = emit_impl("main", "open-window", payload);
        if (!s) log::warn(kTarget, "could not ask for window {} to open: {}", spec.label, s.error());
    }
    return {};
}

Status WebHostImpl::focus_window_impl(std::string_view label) { return {}; }

// A browser window cannot be kept open by its page: a secondary window is asked by closing
// it. The main page decides (its unsaved-changes prompt).
Status WebHostImpl::close_window_impl(std::string_view label) {
    if (label == "main") return request_close(label);
    return destroy_window_impl(label);
}

// Removes the window at once, without asking its page, and ends the loop with code 0 when it was
// the last entry in the table.
Status WebHostImpl::destroy_window_impl(std::string_view label) {
    bool none_left = false;
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(label);
        if (it == windows_.end()) return fail(fmt::format("window {} not found", label));
        std::string frame = sse_frame("window-destroyed", "null");
        for (auto& s : it->second.streams) {
            // The frame is queued before the stream is marked closed, so that the page's last
            // event is there when the stream winds up.
            s->frames.push_back(frame);
            s->closed = true;
        }
        windows_.erase(it);
        // Taken under the lock that covers the erase. Entries with open false count as well, so
        // the loop goes on while one of them remains.
        none_left = windows_.empty();
    }
    streams_cv_.notify_all();
    // Called without the lock, because whoever is notified may call back into methods that take
    // mutex_.
    notify_window_destroyed(std::string(label));
    if (none_left) loop_.quit(0);
    return {};
}

// Changes the stored spec only; no event goes to the page, and an unknown label is ignored.
Status WebHostImpl::set_window_title_impl(std::string_view label, std::string_view title) {
    std::lock_guard lock(mutex_);
    if (auto it = windows_.find(label); it != windows_.end()) it->second.spec.title = std::string(title);
    return {};
}

Status WebHostImpl::set_menu_impl(const MenuModel&) { return {}; }

// Records the request in every mode, then answers from the script or from the native dialog.
DialogAnswer WebHostImpl::show_dialog_impl(const DialogRequest& request) {
    {
        std::lock_guard lock(mutex_);
        dialog_requests_.push_back(request);
        if (options_.test_hooks) {
            // Answers are used in order, one per dialog. With two queued, a third dialog gets the
            // default answer instead of waiting, so a test cannot hang here.
            if (dialog_answers_.empty()) return DialogAnswer{};
            DialogAnswer a = std::move(dialog_answers_.front());
            dialog_answers_.pop_front();
            return a;
        }
    }
    // Not under the lock: the user may take a while.
    if (options_.native_dialogs) return options_.native_dialogs(request);
    return DialogAnswer{};
}

Status WebHostImpl::open_url_impl(std::string_view url) {
    if (options_.test_hooks) {
        std::lock_guard lock(mutex_);
        opened_.emplace_back(url);
        return {};
    }
    return launch_system_opener(url);
}

void WebHostImpl::post_impl(Task task) { loop_.post(std::move(task)); }

void WebHostImpl::exit_impl(int code) { loop_.quit(code); }

void WebHostImpl::restart_impl() {
    // Set before quit, because run_impl reads it as soon as the loop has returned.
    restart_ = true;
    loop_.quit(0);
}

Result<int> WebHostImpl::run_impl() {
    set_main_thread();
    // A browser may drop its connection during a write. By default that signal would end the
    // process; ignored, the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    {
        std::lock_guard lock(mutex_);
        for (const auto& spec : config().windows) {
            DELVA_TRY(std::string token, random_hex(kTokenBytes));
            // The first configured window supplies the ready line's token, whatever its label.
            if (main_token_.empty()) main_token_ = token;
            Window w;
            w.spec = spec;
            w.token = token;
            windows_[spec.label] = std::move(w);
        }
        if (main_token_.empty()) return fail("the web backend needs a first window");
    }
    install_routes();

    int port = options_.port;
    if (port == 0) {
        port = server_.bind_to_any_port("127.0.0.1");
    } else if (!server_.bind_to_port("127.0.0.1", port)) {
        // Brings both ways of binding to one failure value, so a single check below serves them.
        // The message there uses options_.port because port no longer holds the requested number.
        port = -1;
    }
    if (port <= 0) {
        mark_loop_ended();
        return fail(fmt::format("cannot listen on 127.0.0.1:{}", options_.port));
    }
    server_.raise_backlog();
    // Stored before the listener thread starts, so that the first request already finds it.
    port_ = port;
    listener_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "delva-listen");
        server_.listen_after_bind();
    });
    // stop() before the listener started would be lost and the join would never return.
    for (int i = 0; i < 5000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Setup runs while the server is already accepting connections, but the ready line goes out
    // only if it succeeds.
    Status setup = run_setup();
    if (!setup) {
        mark_loop_ended();
        shutdown_server();
        return fail(setup.error());
    }

    std::string line = fmt::format("Delva listening on http://127.0.0.1:{}/?token={}", port, main_token());
    if (options_.on_ready) {
        options_.on_ready(line);
    } else {
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        // Standard output is usually buffered when it is a pipe; without the flush a waiting
        // parent process would not see the line.
        std::fflush(stdout);
    }

    int code = loop_.run();
    mark_loop_ended();
    // Comes before the shutdown: a worker blocked in an open dialog would otherwise keep waiting
    // for the user.
    if (options_.cancel_native_dialogs) options_.cancel_native_dialogs();
    shutdown_server();
    // Done after the shutdown, so that the listening socket is closed before the new process binds
    // the same port. If the restart fails, the error is logged and the loop's code is returned as
    // usual.
    if (restart_) {
        auto s = reexec_self(config().argv);
        if (!s) log::error(kTarget, "{}", s.error());
    }
    return code;
}

std::unique_ptr<WebHost> make_web_host(HostConfig config, WebOptions options) {
    return std::make_unique<WebHostImpl>(std::move(config), std::move(options));
}

}  // namespace delva::host::web

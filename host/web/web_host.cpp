#include "web/web_host.hpp"

#include <fmt/core.h>
#include <httplib.h>
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <deque>
#include <future>

#include "core/assets.hpp"
#include "core/log.hpp"
#include "core/opener.hpp"
#include "core/process.hpp"
#include "core/random.hpp"
#include "core/task_loop.hpp"
#include "core/thread_pool.hpp"

namespace delva::host::web {
namespace {

constexpr std::string_view kTarget = "delva_host::web";
constexpr std::size_t kTokenBytes = 32;
constexpr std::size_t kMaxBacklog = 10000;
constexpr std::size_t kMaxBody = std::size_t(256) << 20;

// Connection handler threads for httplib. Each open event stream and each call waiting for
// its answer holds a thread, so the pool grows whenever no thread is idle (up to a bound that
// only a runaway client reaches).
class ElasticTaskQueue : public httplib::TaskQueue {
public:
    explicit ElasticTaskQueue(unsigned resident)
        : pool_({resident, false, 2048, "delva-http", "pedido HTTP", std::string(kTarget)}) {}
    ~ElasticTaskQueue() override { shutdown(); }

    void enqueue(std::function<void()> fn) override { pool_.submit(std::move(fn)); }
    void shutdown() override { pool_.stop(); }

private:
    ElasticThreadPool pool_;
};

std::string json_text(std::string_view text) {
    return json::write_compact(json::json_string_value(std::string(text)));
}

void reply_text(httplib::Response& res, int status, std::string_view text) {
    res.status = status;
    res.set_content(json_text(text), "application/json");
}

// Compares without an early exit, so the time taken tells nothing about the token.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string sse_frame(std::string_view event, std::string_view payload) {
    return fmt::format("event: {}\ndata: {}\n\n", event, payload);
}

std::string_view dialog_kind_name(DialogKind kind) {
    switch (kind) {
        case DialogKind::Open: return "open";
        case DialogKind::Save: return "save";
        case DialogKind::Folder: return "folder";
        case DialogKind::Message: return "message";
    }
    return "open";
}

json::Value str(std::string s) { return json::Value::string(json::repair_utf8(s)); }

json::Value request_json(const DialogRequest& r) {
    json::Value::ArrayStorage filters;
    for (const auto& f : r.filters) {
        json::Value::ArrayStorage exts;
        for (const auto& e : f.extensions) exts.push_back(str(e));
        filters.push_back(json::Value::object({{"name", str(f.name), {}}, {"extensions", json::Value::array(std::move(exts)), {}}}));
    }
    json::Value::ArrayStorage buttons;
    for (const auto& b : r.buttons) buttons.push_back(str(b));
    return json::Value::object({
        {"kind", str(std::string(dialog_kind_name(r.kind))), {}},
        {"title", str(r.title), {}},
        {"filters", json::Value::array(std::move(filters)), {}},
        {"defaultPath", str(r.default_path), {}},
        {"multiple", json::Value::boolean(r.multiple), {}},
        {"message", str(r.message), {}},
        {"messageKind", str(r.message_kind), {}},
        {"buttons", json::Value::array(std::move(buttons)), {}},
    });
}

Result<DialogAnswer> dialog_answer_from(const json::Value& v) {
    DialogAnswer a;
    if (v.is_null()) return a;
    if (v.is_string()) {
        a.paths = {v.as_string()};
        a.button = v.as_string();
        a.cancelled = false;
        return a;
    }
    if (v.is_array()) {
        for (const auto& p : v.as_array()) {
            if (!p.is_string()) return fail("a dialog answer's paths must be strings");
            a.paths.push_back(p.as_string());
        }
        a.cancelled = a.paths.empty();
        return a;
    }
    if (v.is_object()) {
        a.cancelled = false;
        if (const auto* paths = v.find("paths")) {
            if (!paths->is_array()) return fail("\"paths\" must be an array of strings");
            for (const auto& p : paths->as_array()) {
                if (!p.is_string()) return fail("\"paths\" must be an array of strings");
                a.paths.push_back(p.as_string());
            }
        }
        if (const auto* button = v.find("button")) {
            if (!button->is_string()) return fail("\"button\" must be a string");
            a.button = button->as_string();
        }
        if (const auto* cancelled = v.find("cancelled")) {
            if (!cancelled->is_bool()) return fail("\"cancelled\" must be a boolean");
            a.cancelled = cancelled->as_bool();
        }
        return a;
    }
    return fail("a dialog answer is null, a string, an array of paths or an object");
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
    WebHostImpl(HostConfig config, WebOptions options) : WebHost(std::move(config)), options_(std::move(options)) {
        server_.new_task_queue = [] { return new ElasticTaskQueue(8); };
    }

    ~WebHostImpl() override {
        stop_workers();
        shutdown_server();
    }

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

    Status emit_impl(std::string_view label, std::string_view event, std::string_view payload) override {
        if (event.find_first_of("\r\n") != std::string_view::npos || payload.find_first_of("\r\n") != std::string_view::npos) {
            return fail("event names and payloads must be one line");
        }
        {
            std::lock_guard lock(mutex_);
            auto it = windows_.find(label);
            if (it == windows_.end()) return fail(fmt::format("window {} not found", label));
            deliver(it->second, sse_frame(event, payload));
        }
        streams_cv_.notify_all();
        return {};
    }

    std::vector<std::string> window_labels_impl() override {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& [label, w] : windows_) {
            if (w.open) out.push_back(label);
        }
        return out;
    }

    Status open_window_impl(const WindowSpec& spec) override {
        DELVA_TRY(std::string token, random_hex(kTokenBytes));
        std::string route = spec.route.empty() ? "/" : spec.route;
        std::string url = fmt::format("{}{}token={}", route, route.find('?') == std::string::npos ? '?' : '&', token);
        {
            std::lock_guard lock(mutex_);
            Window w;
            w.spec = spec;
            w.token = token;
            auto it = windows_.find(spec.label);
            if (it != windows_.end()) {
                // A closed window opened again: the old page's token stops working.
                for (auto& s : it->second.streams) s->closed = true;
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
        if (spec.label != "main") {
            auto s = emit_impl("main", "open-window", payload);
            if (!s) log::warn(kTarget, "não foi possível pedir a abertura da janela {}: {}", spec.label, s.error());
        }
        return {};
    }

    Status focus_window_impl(std::string_view label) override { return {}; }

    // A browser window cannot be kept open by its page: a secondary window is asked by
    // closing it. The main page decides (its unsaved-changes prompt).
    Status close_window_impl(std::string_view label) override {
        if (label == "main") return request_close(label);
        return destroy_window_impl(label);
    }

    Status destroy_window_impl(std::string_view label) override {
        bool none_left = false;
        {
            std::lock_guard lock(mutex_);
            auto it = windows_.find(label);
            if (it == windows_.end()) return fail(fmt::format("window {} not found", label));
            std::string frame = sse_frame("window-destroyed", "null");
            for (auto& s : it->second.streams) {
                s->frames.push_back(frame);
                s->closed = true;
            }
            windows_.erase(it);
            none_left = windows_.empty();
        }
        streams_cv_.notify_all();
        notify_window_destroyed(std::string(label));
        if (none_left) loop_.quit(0);
        return {};
    }

    Status set_window_title_impl(std::string_view label, std::string_view title) override {
        std::lock_guard lock(mutex_);
        if (auto it = windows_.find(label); it != windows_.end()) it->second.spec.title = std::string(title);
        return {};
    }

    Status set_menu_impl(const MenuModel&) override { return {}; }

    DialogAnswer show_dialog_impl(const DialogRequest& request) override {
        {
            std::lock_guard lock(mutex_);
            dialog_requests_.push_back(request);
            if (options_.test_hooks) {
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

    Status open_url_impl(std::string_view url) override {
        if (options_.test_hooks) {
            std::lock_guard lock(mutex_);
            opened_.emplace_back(url);
            return {};
        }
        return launch_system_opener(url);
    }

    void post_impl(Task task) override { loop_.post(std::move(task)); }
    void exit_impl(int code) override { loop_.quit(code); }
    void restart_impl() override {
        restart_ = true;
        loop_.quit(0);
    }

private:
    // Called with mutex_ held.
    void deliver(Window& w, std::string frame) {
        if (w.streams.empty()) {
            w.backlog.push_back(std::move(frame));
            if (w.backlog.size() > kMaxBacklog) w.backlog.pop_front();
            return;
        }
        for (auto& s : w.streams) s->frames.push_back(frame);
    }

    // The window a token belongs to; called with mutex_ held.
    Window* window_of_token(std::string_view token) {
        if (token.empty()) return nullptr;
        Window* found = nullptr;
        for (auto& [label, w] : windows_) {
            if (same_secret(w.token, token)) found = &w;
        }
        return found;
    }

    std::optional<std::string> caller(const httplib::Request& req) {
        std::string auth = req.get_header_value("Authorization");
        constexpr std::string_view prefix = "Bearer ";
        if (auth.size() <= prefix.size() || std::string_view(auth).substr(0, prefix.size()) != prefix) return std::nullopt;
        std::lock_guard lock(mutex_);
        Window* w = window_of_token(std::string_view(auth).substr(prefix.size()));
        if (!w) return std::nullopt;
        return w->spec.label;
    }

    bool check_host(const httplib::Request& req, httplib::Response& res) const {
        std::string host = req.get_header_value("Host");
        std::string a = fmt::format("127.0.0.1:{}", port_.load());
        std::string b = fmt::format("localhost:{}", port_.load());
        if (host != a && host != b) {
            reply_text(res, 403, "Forbidden: unexpected Host");
            return false;
        }
        if (req.has_header("Origin") && req.get_header_value("Origin") != "http://" + host) {
            reply_text(res, 403, "Forbidden: foreign Origin");
            return false;
        }
        return true;
    }

    void install_routes();
    // POST routes read their body themselves: httplib refuses a POST without Content-Length
    // (what `curl -X POST` sends), which here simply has no body.
    template <class F>
    void post(const std::string& pattern, F handler) {
        server_.Post(pattern, [handler](const httplib::Request& req, httplib::Response& res,
                                        const httplib::ContentReader& reader) {
            std::string body;
            bool too_large = false;
            if (req.has_header("Content-Length") || req.get_header_value("Transfer-Encoding") == "chunked") {
                reader([&](const char* data, std::size_t n) {
                    if (body.size() + n > kMaxBody) {
                        too_large = true;
                        return false;
                    }
                    body.append(data, n);
                    return true;
                });
            }
            if (too_large) return reply_text(res, 413, "request body too large");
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
    }

    WebOptions options_;
    httplib::Server server_;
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

Result<int> WebHostImpl::run_impl() {
    set_main_thread();
    std::signal(SIGPIPE, SIG_IGN);
    {
        std::lock_guard lock(mutex_);
        for (const auto& spec : config().windows) {
            DELVA_TRY(std::string token, random_hex(kTokenBytes));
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
        port = -1;
    }
    if (port <= 0) {
        mark_loop_ended();
        return fail(fmt::format("cannot listen on 127.0.0.1:{}", options_.port));
    }
    port_ = port;
    listener_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "delva-listen");
        server_.listen_after_bind();
    });
    // stop() before the listener started would be lost and the join would never return.
    for (int i = 0; i < 5000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));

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
        std::fflush(stdout);
    }

    int code = loop_.run();
    mark_loop_ended();
    if (options_.cancel_native_dialogs) options_.cancel_native_dialogs();
    shutdown_server();
    if (restart_) {
        auto s = reexec_self(config().argv);
        if (!s) log::error(kTarget, "{}", s.error());
    }
    return code;
}

void WebHostImpl::install_routes() {
    server_.set_keep_alive_timeout(2);
    server_.set_payload_max_length(kMaxBody);
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        return check_host(req, res) ? httplib::Server::HandlerResponse::Unhandled
                                    : httplib::Server::HandlerResponse::Handled;
    });
    server_.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "internal error";
        try {
            if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        reply_text(res, 500, what);
    });

    post(R"(/ipc/(.+))", [this](const httplib::Request& req, const std::string& body, httplib::Response& res) {
        handle_ipc(req, body, res);
    });
    server_.Get("/events", [this](const httplib::Request& req, httplib::Response& res) { handle_events(req, res); });
    if (options_.test_hooks) install_test_hooks();

    auto not_found = [](const httplib::Request&, httplib::Response& res) { reply_text(res, 404, "Not found"); };
    server_.Get(R"(/(ipc|test)(/.*)?)", not_found);
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { handle_asset(req, res); });
    post(".*", [](const httplib::Request&, const std::string&, httplib::Response& res) { reply_text(res, 404, "Not found"); });
    server_.Put(".*", not_found);
    server_.Patch(".*", not_found);
    server_.Delete(".*", not_found);
    server_.Options(".*", not_found);
}

void WebHostImpl::handle_ipc(const httplib::Request& req, const std::string& body, httplib::Response& res) {
    auto window = caller(req);
    if (!window) return reply_text(res, 403, "Forbidden: missing or invalid token");

    Invocation inv;
    inv.command = req.matches[1].str();
    inv.window = *window;
    std::string type = req.get_header_value("Content-Type");
    if (type.rfind("application/octet-stream", 0) == 0) {
        inv.bytes_payload = true;
        inv.args = json::Value::object();
    } else if (body.find_first_not_of(" \t\r\n") == std::string::npos) {
        inv.args = json::Value::object();  // no body: no arguments
    } else {
        auto parsed = json::parse(body);
        if (!parsed) return reply_text(res, 400, fmt::format("invalid request body: {}", parsed.error().to_string()));
        if (!parsed->is_object()) return reply_text(res, 400, "invalid request body: expected a JSON object");
        inv.args = std::move(parsed).value();
    }

    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    inv.resolver = Resolver([promise](Answer a) { promise->set_value(std::move(a)); });
    if (!loop_running()) return reply_text(res, 503, kLoopEndedText);
    post_to_main([this, inv]() mutable { invoke(std::move(inv)); });
    while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (!loop_running()) return reply_text(res, 503, kLoopEndedText);
    }
    Answer a = future.get();
    res.status = a.ok ? 200 : a.refusal == Refusal::NotFound ? 404 : a.refusal == Refusal::NotAllowed ? 403 : 400;
    res.set_content(a.json, "application/json");
}

void WebHostImpl::handle_events(const httplib::Request& req, httplib::Response& res) {
    std::string token = req.get_param_value("token");
    auto stream = std::make_shared<Stream>();
    std::string label;
    {
        std::lock_guard lock(mutex_);
        Window* w = window_of_token(token);
        if (!w) return reply_text(res, 403, "Forbidden: missing or invalid token");
        label = w->spec.label;
        w->open = true;
        stream->token = w->token;
        // A comment first, so that the headers leave at once and the page sees the stream open.
        stream->frames.push_back(":ok\n\n");
        for (auto& f : w->backlog) stream->frames.push_back(std::move(f));
        w->backlog.clear();
        w->streams.push_back(stream);
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](std::size_t, httplib::DataSink& sink) {
            std::string out;
            bool end = false;
            {
                std::unique_lock lock(mutex_);
                streams_cv_.wait_for(lock, std::chrono::seconds(1),
                                     [&] { return stopping_ || stream->closed || !stream->frames.empty(); });
                for (auto& f : stream->frames) out += f;
                stream->frames.clear();
                end = stopping_ || stream->closed;
            }
            // An idle stream still writes now and then: that is how a closed page is noticed.
            if (out.empty() && !end) out = ":\n\n";
            if (!out.empty() && !sink.write(out.data(), out.size())) return false;
            if (end) sink.done();
            return true;
        },
        [this, stream, label](bool) {
            std::lock_guard lock(mutex_);
            auto it = windows_.find(label);
            if (it == windows_.end() || it->second.token != stream->token) return;
            auto& streams = it->second.streams;
            std::erase(streams, stream);
            if (streams.empty()) it->second.open = false;
        });
}

void WebHostImpl::handle_asset(const httplib::Request& req, httplib::Response& res) {
    const Asset* asset = resolve_asset(req.path);
    if (!asset) return reply_text(res, 404, "Not found");
    std::string body(asset->data);
    std::string_view mime = asset->mime;
    if (mime.substr(0, 9) == "text/html") {
        res.set_header("Cache-Control", "no-cache");
        // A secondary window's page gets its window globals before its own scripts run.
        std::string script;
        if (req.has_param("token")) {
            std::lock_guard lock(mutex_);
            if (Window* w = window_of_token(req.get_param_value("token"))) script = w->spec.init_script;
        }
        if (!script.empty()) {
            std::string safe;
            for (std::size_t i = 0; i < script.size(); ++i) {
                if (script[i] == '<' && i + 1 < script.size() && script[i + 1] == '/') {
                    safe += "<\\/";
                    ++i;
                } else {
                    safe += script[i];
                }
            }
            std::string tag = "<script>" + safe + "</script>";
            auto head = body.find("<head>");
            if (head != std::string::npos) {
                body.insert(head + 6, tag);
            } else {
                body.insert(0, tag);
            }
        }
    } else if (asset->path.substr(0, 16) == "/_app/immutable/") {
        res.set_header("Cache-Control", "public, max-age=31536000, immutable");
    } else {
        res.set_header("Cache-Control", "no-cache");
    }
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(std::move(body), std::string(mime));
}

void WebHostImpl::install_test_hooks() {
    auto guarded = [this](auto handler) {
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            if (!caller(req)) return reply_text(res, 403, "Forbidden: missing or invalid token");
            handler(req, res);
        };
    };
    auto guarded_post = [this](auto handler) {
        return [this, handler](const httplib::Request& req, const std::string& body, httplib::Response& res) {
            if (!caller(req)) return reply_text(res, 403, "Forbidden: missing or invalid token");
            handler(req, body, res);
        };
    };

    post("/test/dialogs", guarded_post([this](const httplib::Request&, const std::string& body, httplib::Response& res) {
        auto parsed = json::parse(body);
        if (!parsed) return reply_text(res, 400, fmt::format("invalid request body: {}", parsed.error().to_string()));
        const json::Value* list = &*parsed;
        if (parsed->is_object()) list = parsed->find("answers");
        if (!list || !list->is_array()) return reply_text(res, 400, "expected an array of dialog answers");
        std::vector<DialogAnswer> answers;
        for (const auto& v : list->as_array()) {
            auto a = dialog_answer_from(v);
            if (!a) return reply_text(res, 400, a.error());
            answers.push_back(std::move(a).value());
        }
        std::size_t queued = 0;
        {
            std::lock_guard lock(mutex_);
            for (auto& a : answers) dialog_answers_.push_back(std::move(a));
            queued = dialog_answers_.size();
        }
        res.set_content(std::to_string(queued), "application/json");
    }));

    server_.Get("/test/dialogs", guarded([this](const httplib::Request&, httplib::Response& res) {
        json::Value::ArrayStorage items;
        {
            std::lock_guard lock(mutex_);
            for (const auto& r : dialog_requests_) items.push_back(request_json(r));
        }
        res.set_content(json::write_compact(json::Value::array(std::move(items))), "application/json");
    }));

    server_.Get("/test/menu", guarded([this](const httplib::Request&, httplib::Response& res) {
        res.set_content(json::write_compact(menu_to_json(menu())), "application/json");
    }));

    post(R"(/test/menu/(.+))", guarded_post([this](const httplib::Request& req, const std::string&, httplib::Response& res) {
        std::string id = req.matches[1].str();
        MenuModel model = menu();
        const MenuItem* item = find_menu_item(model, id);
        if (!item) return reply_text(res, 404, fmt::format("menu item {} not found", id));
        if (!item->enabled) return reply_text(res, 409, fmt::format("menu item {} is disabled", id));
        Status s = run_on_main([&]() -> Status {
            menu_clicked(id);
            return {};
        });
        if (!s) return reply_text(res, 503, s.error());
        res.set_content("null", "application/json");
    }));

    post(R"(/test/close/(.+))", guarded_post([this](const httplib::Request& req, const std::string&, httplib::Response& res) {
        std::string label = req.matches[1].str();
        Status s = close_window(label);
        if (!s) return reply_text(res, loop_running() ? 404 : 503, s.error());
        res.set_content("null", "application/json");
    }));

    server_.Get("/test/windows", guarded([this](const httplib::Request&, httplib::Response& res) {
        json::Value::ArrayStorage items;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [label, w] : windows_) {
                if (!w.open) continue;
                std::string route = w.spec.route.empty() ? "/" : w.spec.route;
                items.push_back(json::Value::object({
                    {"label", json::Value::string(label), {}},
                    {"token", json::Value::string(w.token), {}},
                    {"url", json::Value::string(fmt::format("{}?token={}", route, w.token)), {}},
                    {"connected", json::Value::boolean(!w.streams.empty()), {}},
                }));
            }
        }
        res.set_content(json::write_compact(json::Value::array(std::move(items))), "application/json");
    }));

    server_.Get("/test/opened", guarded([this](const httplib::Request&, httplib::Response& res) {
        json::Value::ArrayStorage items;
        {
            std::lock_guard lock(mutex_);
            for (const auto& u : opened_) items.push_back(str(u));
        }
        res.set_content(json::write_compact(json::Value::array(std::move(items))), "application/json");
    }));
}

}  // namespace

std::unique_ptr<WebHost> make_web_host(HostConfig config, WebOptions options) {
    return std::make_unique<WebHostImpl>(std::move(config), std::move(options));
}

}  // namespace delva::host::web

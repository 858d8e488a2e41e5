// The requests: the Host and Origin check, the token of the calling window, the routes and the
// command bridge (POST /ipc/NAME).

#include "host/web/web_host_impl.hpp"

#include <algorithm>
#include <atomic>
#include <future>

#include "host/core/log.hpp"
#include "util/memory.hpp"

namespace delva::host::web {
namespace {

// Compares without an early exit, so the time taken tells nothing about the token.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Answers cross the loopback only: compressing them costs far more than sending them (brotli at
// its default quality takes minutes over a large property list), and the HTTP library compresses
// "application/json" for any client that accepts it. With the charset named it leaves them alone.
constexpr const char* kAnswerContentType = "application/json; charset=utf-8";

constexpr std::size_t kAnswerPieceBytes = std::size_t{256} << 10;  // 256 KiB

// Answers written out while they are sent (a long one escaped a piece at a time, a list made
// a piece at a time) take their pieces from the heap of the handler that writes them, and one
// whose reader stopped reading ends only when the connection is cut off or closed. What they
// free stays with the allocator, spread over the arenas of many handlers: after two hundred
// such readers, hundreds of megabytes that no answer holds. When the last answer being written
// ends, after some tens of megabytes made since the memory last went back, it goes back to
// the system.
constexpr std::size_t kReturnMemoryAfterBytes = std::size_t{32} << 20;
std::atomic<unsigned> g_answers_writing{0};
std::atomic<std::size_t> g_made_since_return{0};

class AnswerBeingWritten {
public:
    AnswerBeingWritten() { g_answers_writing.fetch_add(1); }
    ~AnswerBeingWritten() {
        if (g_answers_writing.fetch_sub(1) == 1 && g_made_since_return.load() >= kReturnMemoryAfterBytes) {
            g_made_since_return.store(0);
            memory::return_free_memory();
        }
    }
    AnswerBeingWritten(const AnswerBeingWritten&) = delete;
    AnswerBeingWritten& operator=(const AnswerBeingWritten&) = delete;

    void made(std::size_t bytes) { g_made_since_return.fetch_add(bytes); }
};

std::string json_text(std::string_view text) {
    return json::write_compact(json::json_string_value(std::string(text)));
}

// The answer goes out as ASCII, which a browser reads far faster, escaped a piece at a time as
// it is sent: answers run to tens of megabytes, and an escaped copy held until it is sent would
// double what every answer being written at the same moment costs.
void write_answer(httplib::Response& res, std::string json) {
    if (json.size() <= kAnswerPieceBytes) {
        json::escape_non_ascii_piece(json, 0, json.size(), res.body);
        res.set_header("Content-Type", kAnswerContentType);
        return;
    }
    struct Writing {
        AnswerBeingWritten answer;  // first, so that it ends after what the answer holds
        std::string json;
        std::size_t at = 0;    // in the JSON, where the next piece begins
        std::size_t sent = 0;  // escaped bytes given to the connection
        std::string piece;
    };
    const std::size_t total = json::escaped_non_ascii_size(json);
    auto writing = std::make_shared<Writing>();
    writing->answer.made(json.size());
    writing->json = std::move(json);
    res.set_content_provider(total, kAnswerContentType,
                             [writing, total](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 // The library asks for what follows what was sent, to the end;
                                 // a range of the answer is not served.
                                 if (offset != writing->sent || offset + length != total ||
                                     writing->at >= writing->json.size()) {
                                     return false;
                                 }
                                 writing->at = json::escape_non_ascii_piece(writing->json, writing->at, kAnswerPieceBytes,
                                                                             writing->piece);
                                 writing->sent += writing->piece.size();
                                 return sink.write(writing->piece.data(), writing->piece.size());
                             });
}

// A long list's answer, each piece made, escaped and sent before the next is made; its length
// is known only at its end, so it goes out in chunks.
void write_answer_in_pieces(httplib::Response& res, host::AnswerPieces pieces) {
    struct Writing {
        AnswerBeingWritten answer;  // first, so that it ends after what the answer holds
        host::AnswerPieces pieces;
        std::string piece;
        std::string escaped;
    };
    auto writing = std::make_shared<Writing>();
    writing->pieces = std::move(pieces);
    res.set_chunked_content_provider(kAnswerContentType, [writing](std::size_t, httplib::DataSink& sink) {
        bool more = false;
        try {
            more = writing->pieces(writing->piece);
        } catch (const std::exception& e) {
            // The status is sent already: the answer can only end short, which the page sees.
            log::error(kTarget, "an answer could not be written whole: {}", e.what());
            return false;
        }
        if (!more) {
            sink.done();
            return true;
        }
        writing->answer.made(writing->piece.size());
        for (std::size_t at = 0; at < writing->piece.size();) {
            at = json::escape_non_ascii_piece(writing->piece, at, kAnswerPieceBytes, writing->escaped);
            if (!sink.write(writing->escaped.data(), writing->escaped.size())) return false;
        }
        return true;
    });
}

}  // namespace

void reply_text(httplib::Response& res, int status, std::string_view text) {
    res.status = status;
    res.set_content(json_text(text), kAnswerContentType);
}

Window* WebHostImpl::window_of_token(std::string_view token) {
    if (token.empty()) return nullptr;
    Window* found = nullptr;
    for (auto& [label, w] : windows_) {
        if (same_secret(w.token, token)) found = &w;
    }
    return found;
}


std::optional<std::string> WebHostImpl::caller(const httplib::Request& req) {
    std::string auth = req.get_header_value("Authorization");
    constexpr std::string_view prefix = "Bearer ";
    if (auth.size() <= prefix.size() || std::string_view(auth).substr(0, prefix.size()) != prefix) return std::nullopt;
    std::lock_guard lock(mutex_);
    Window* w = window_of_token(std::string_view(auth).substr(prefix.size()));
    if (!w) return std::nullopt;
    return w->spec.label;
}


bool WebHostImpl::carries_token(const RequestHead& head) {
    constexpr std::string_view bearer = "Bearer ";
    std::string_view token;
    if (head.authorization.substr(0, bearer.size()) == bearer) {
        token = head.authorization.substr(bearer.size());
    } else if (head.target.rfind("/events?", 0) == 0) {
        // An event stream cannot send headers: its token is in the query.
        std::string_view query = head.target.substr(head.target.find('?') + 1);
        for (std::size_t at = 0; at <= query.size();) {
            std::size_t end = std::min(query.find('&', at), query.size());
            std::string_view pair = query.substr(at, end - at);
            if (pair.rfind("token=", 0) == 0) token = pair.substr(6);
            at = end + 1;
        }
    }
    std::lock_guard lock(mutex_);
    return window_of_token(token) != nullptr;
}

// Judged on the head as the client sent it, for every request of a connection: httplib drops
// a header without a value, so an empty Origin beside ours, or alone, would pass unseen.
bool WebHostImpl::check_host(httplib::Response& res) const {
    const RequestHead* head = GatedServer::current_head();
    if (head == nullptr) {
        reply_text(res, 400, "Bad Request");
        return false;
    }
    // With two, the check below and whatever reads the request next could see different ones.
    if (head->hosts.size() > 1) {
        reply_text(res, 400, "Bad Request: more than one Host header");
        return false;
    }
    const std::string_view host = head->hosts.empty() ? std::string_view() : head->hosts.front();
    const std::string a = fmt::format("127.0.0.1:{}", port_.load());
    const std::string b = fmt::format("localhost:{}", port_.load());
    if (host != a && host != b) {
        reply_text(res, 403, "Forbidden: unexpected Host");
        return false;
    }
    // An Origin that is empty, blank, or one of several says nothing of the page that sent
    // the request: refused as a foreign one.
    if (head->origins.size() > 1 || (head->origins.size() == 1 && head->origins.front() != fmt::format("http://{}", host))) {
        reply_text(res, 403, "Forbidden: foreign Origin");
        return false;
    }
    return true;
}


httplib::Server::HandlerResponse WebHostImpl::screen(const httplib::Request& req, httplib::Response& res) {
    using R = httplib::Server::HandlerResponse;
    // An answer given before the body was read leaves the body in the connection: end it.
    auto refuse = [&](int status, std::string_view text) {
        GatedServer::close_after_answer();
        res.set_header("Connection", "close");
        reply_text(res, status, text);
        return R::Handled;
    };
    if (!check_host(res)) {
        GatedServer::close_after_answer();
        res.set_header("Connection", "close");
        return R::Handled;
    }
    if (req.method == "GET" || req.method == "HEAD") return R::Unhandled;
    if (req.method != "POST") return refuse(404, "Not found");
    const bool bridged = req.path.rfind("/ipc/", 0) == 0 || (options_.test_hooks && req.path.rfind("/test/", 0) == 0);
    if (!bridged) return refuse(404, "Not found");
    if (!caller(req)) return refuse(403, "Forbidden: missing or invalid token");
    return R::Unhandled;
}

void WebHostImpl::install_routes() {
    server_.set_keep_alive_timeout(2);
    server_.set_payload_max_length(kMaxBody);
    server_.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return screen(req, res); });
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
}

void WebHostImpl::handle_ipc(const httplib::Request& req, const std::string& body, httplib::Response& res) {
    auto window = caller(req);
    if (!window) return reply_text(res, 403, "Forbidden: missing or invalid token");

    Invocation inv;
    inv.command = req.matches[1].str();
    inv.window = *window;
    inv.answer_in_pieces = true;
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

    auto promise = std::make_shared<std::promise<CallReply>>();
    auto future = promise->get_future();
    inv.resolver = Resolver([promise](CallReply a) { promise->set_value(std::move(a)); });
    if (!loop_running()) return reply_text(res, 503, kLoopEndedText);
    post_to_main([this, inv]() mutable { invoke(std::move(inv)); });
    while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (!loop_running()) return reply_text(res, 503, kLoopEndedText);
    }
    CallReply a = future.get();
    res.status = a.ok ? 200 : a.refusal == Refusal::NotFound ? 404 : a.refusal == Refusal::NotAllowed ? 403 : 400;
    if (a.pieces) return write_answer_in_pieces(res, std::move(a.pieces));
    write_answer(res, std::move(a.json));
}


}  // namespace delva::host::web

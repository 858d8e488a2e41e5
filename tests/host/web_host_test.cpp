/*
 * Runs the web backend in this process on a loopback port and checks from outside what it answers:
 * commands, pages, event streams, refusals and test hooks. Most tests go through the fixture,
 * whose start() builds the host, runs it on a second thread and waits for the ready line before
 * the port and the token are read. Well-formed requests go through an httplib client. Malformed,
 * cut short or stalled ones are written byte by byte on plain sockets by the helpers, since a
 * client library would not send them. TearDown asks the host to exit and joins the thread before
 * the host is freed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <regex>

#include "host/core/assets.hpp"
#include "host/web/web_host.hpp"

namespace delva::host::web {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The permission lists name plug-in and host commands as "plugin|command". The commands of the
// test's own handler, such as `echo` and `who`, stand in no list and still run: the settings
// window may call `who`. The three labels differ on purpose, so that one command can be allowed
// for one window and refused for another.
HostConfig web_config() {
    HostConfig c;
    WindowSpec main;
    main.label = "main";
    main.route = "/";
    c.windows.push_back(main);
    c.permissions.allowed["main"] = {"host|app_version", "host|emit", "host|dialog_open", "kavon-shell|open_about"};
    c.permissions.allowed["settings"] = {"host|app_version"};
    c.permissions.allowed["notices"] = {};
    c.workers = 2;
    return c;
}

// A connection to the server that the test keeps open, writing to it as it likes.
int connect_to(int port) {
    // The caller owns the returned descriptor and must close it; -1 means that no connection was
    // made and nothing is left to close.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On failure the socket is closed here, since the caller gets no descriptor to close.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    // A recv that gets nothing for 10 s then returns -1, so a server that neither answers nor
    // closes fails a test instead of hanging it.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// Everything the server sends until it closes (or 10 s pass).
std::string read_all(int fd) {
    std::string answer;
    char buf[4096];
    // The loop ends on 0 (the server closed) and on -1 (an error or the 10 s limit) alike, so the
    // text alone does not tell which it was. What had arrived before is kept.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
    return answer;
}

// Sends a request as written and gives the whole answer (the connection is closed after it).
// `end_of_request`: the client then closes its sending side, so nothing more ever arrives.
std::string raw_request(int port, const std::string& request, bool end_of_request = false) {
    // A failed connection gives an empty answer, which the callers' checks of the status line then
    // report. MSG_NOSIGNAL below keeps a server that has already closed from ending the test
    // process with SIGPIPE.
    int fd = connect_to(port);
    if (fd < 0) return "";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // Only the sending half is closed: the server sees the end of the input, while its answer can
    // still be read.
    if (end_of_request) ::shutdown(fd, SHUT_WR);
    // This waits for the server to close, so a request that would be answered on a kept connection
    // should carry "Connection: close", or the call lasts as long as the server keeps the
    // connection.
    std::string answer = read_all(fd);
    ::close(fd);
    return answer;
}

// A web backend on a free port of this process, with a small command set.
class WebHostTest : public ::testing::Test {
protected:
    // Everything is registered on the host before its thread starts, and the port and token are
    // read after the ready line, when they are known. `setup` runs inside the host's run, before
    // that line; `tune` may change the options first.
    void start(bool test_hooks = false, std::function<Status(Host&)> setup = nullptr,
               std::function<void(WebOptions&)> tune = nullptr) {
        WebOptions options;
        options.test_hooks = test_hooks;
        // Called before on_ready is set below, so a tune function cannot replace the callback that
        // start() waits for.
        if (tune) tune(options);
        // A promise can be moved but not copied, while std::function needs a callable that can be
        // copied; the shared pointer lets the lambda hold it. A second call of on_ready would
        // throw, as a promise takes one value.
        auto ready = std::make_shared<std::promise<std::string>>();
        auto line = ready->get_future();
        options.on_ready = [ready](const std::string& l) { ready->set_value(l); };
        host_ = make_web_host(web_config(), options);
        // Returning true says that the command was known and has its answer through the resolver.
        // Returning false leaves it to the host, which answers 404 with "Command ... not found".
        host_->set_command_handler([this](Invocation& inv) {
            if (inv.command == "echo") {
                // Echoing the parsed arguments, not the raw text, shows what the host understood:
                // blanks between tokens are gone, and an empty body comes back as {}.
                inv.resolver.resolve(CallReply::success(json::write_compact(inv.args)));
                return true;
            }
            if (inv.command == "who") {
                // The label is quoted by hand, which is enough for labels without quotes or
                // backslashes, such as those used here.
                inv.resolver.resolve(CallReply::success("\"" + inv.window + "\""));
                return true;
            }
            if (inv.command == "fails") {
                // A failure reaches the client as status 400, with the text as a JSON string.
                inv.resolver.resolve(CallReply::failure_text("Nada para desfazer"));
                return true;
            }
            if (inv.command == "pieces" || inv.command == "broken_pieces") {
                // A list in three pieces, as a stored list answers a caller that takes pieces.
                const bool broken = inv.command == "broken_pieces";
                // The position lives on the heap and is shared, so it outlasts this handler call
                // and every copy of the function goes on from the same place.
                auto given = std::make_shared<int>(0);
                AnswerPieces pieces = [given, broken](std::string& piece) {
                    static const char* const kPieces[] = {"[\"Escritório\",", "\"€😀\",", "\"fim\"]"};
                    // False means that the list is finished; `piece` is then left as it was.
                    if (*given == 3) return false;
                    // Thrown on the second call, when the first piece has already been handed
                    // over. An answer sent in pieces has then begun, and its status can no longer
                    // turn into an error.
                    if (broken && *given == 1) throw std::runtime_error("no memory left");
                    piece = kPieces[(*given)++];
                    return true;
                };
                // A caller that does not take pieces gets the same text joined into one answer.
                // The loop asks until the function says false: three pieces, then the end.
                if (!inv.answer_in_pieces) {
                    std::string whole, piece;
                    while (pieces(piece)) whole += piece;
                    inv.resolver.resolve(CallReply::success(whole));
                } else {
                    inv.resolver.resolve(CallReply::success_in_pieces(std::move(pieces)));
                }
                return true;
            }
            // Tells whether the host handed the request over as bytes and not as JSON arguments,
            // which an application/octet-stream body brings about.
            if (inv.command == "bytes") {
                inv.resolver.resolve(CallReply::success(inv.bytes_payload ? "true" : "false"));
                return true;
            }
            return false;
        });
        // This plug-in accepts every command it is given. A 403 for one of its commands therefore
        // comes from the permission lists and not from here.
        host_->add_plugin("kavon-shell", [](Invocation& inv) {
            inv.resolver.resolve(CallReply::success("null"));
            return true;
        });
        if (setup) host_->set_setup(setup);
        // The two items differ in the first flag: true for save_project, false for undo. The menu
        // test hook clicks the first and answers 409 for the second.
        MenuItem save{"save_project", "Guardar", MenuItemKind::Normal, true, false, "Ctrl+S", {}};
        MenuItem undo{"undo", "Desfazer", MenuItemKind::Normal, false, false, "Ctrl+Z", {}};
        menu_ = MenuModel{{MenuItem{"file", "Ficheiro", MenuItemKind::Submenu, true, false, "", {save, undo}}}};
        // The lock is needed because the click handler is called by the host, while the test body
        // reads the list on its own thread.
        host_->set_menu_handler([this](Host&, const std::string& id) {
            std::lock_guard lock(clicked_mutex_);
            clicked_.push_back(id);
        });
        // run() blocks until the host ends, hence the thread. It writes result_ from there, so a
        // test may read result_ only after joining.
        thread_ = std::thread([this] { result_ = host_->run(); });
        // A setup that fails or hangs prints no ready line; the limit of 10 s turns that into a
        // test failure instead of an endless wait.
        ASSERT_EQ(line.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        ready_line_ = line.get();
        port_ = host_->port();
        token_ = host_->main_token();
        // Set on the running host, after the ready line. The same model stays in menu_ for
        // comparison with what the menu hook returns.
        ASSERT_TRUE(host_->set_menu(menu_));
    }

    void TearDown() override {
        // A test that never called start() has no host, and nothing to stop.
        if (!host_) return;
        host_->exit(0);
        // The thread uses the host inside run(), so it must have ended before the reset below. A
        // test that joined it itself leaves it not joinable, and a second join would throw.
        if (thread_.joinable()) thread_.join();
        host_.reset();
    }

    // Each call gives a new client and so a new connection; no test depends on what an earlier
    // request left on one.
    httplib::Client client() {
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(10, 0);
        return c;
    }
    httplib::Headers auth(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }
    std::string host_header() { return "127.0.0.1:" + std::to_string(port_); }

    // The result is empty when no answer came at all, for instance on a closed connection. Tests
    // that check it first get a readable failure instead of an access to nothing.
    httplib::Result post(const std::string& path, const std::string& body, httplib::Headers headers) {
        auto c = client();
        return c.Post(path.c_str(), headers, body, "application/json");
    }

    // Reads the event stream of a token until `until` appears in it (or 10 s pass).
    std::string read_events(const std::string& token, const std::string& until) {
        // The token goes in the query because a browser's EventSource cannot set an Authorization
        // header; /events accepts it there, while commands do not.
        auto c = client();
        std::string seen;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        c.Get(("/events?token=" + token).c_str(), [&](const char* data, std::size_t n) {
            seen.append(data, n);
            // Returning false makes httplib drop the connection, which is how an endless stream is
            // left. The whole text so far is searched, so a marker split over two chunks is found.
            // The deadline is looked at when data arrives; on a silent stream the client's read
            // timeout of 10 s ends the wait.
            return seen.find(until) == std::string::npos && std::chrono::steady_clock::now() < deadline;
        });
        return seen;
    }

    std::unique_ptr<WebHost> host_;
    std::thread thread_;
    // Empty until run() has returned.
    std::optional<Result<int>> result_;
    std::string ready_line_;
    int port_ = 0;
    std::string token_;
    MenuModel menu_;
    // Guards clicked_.
    std::mutex clicked_mutex_;
    std::vector<std::string> clicked_;
};

TEST_F(WebHostTest, TheReadyLineNamesTheLoopbackAddressAndAFreshToken) {
    start();
    std::smatch m;
    // regex_match must cover the whole line, so any text before or after would fail. The first
    // group is the port, the second the token of 64 lowercase hex digits, 32 bytes.
    ASSERT_TRUE(std::regex_match(ready_line_, m, std::regex(R"(Delva listening on http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))")))
        << ready_line_;
    EXPECT_EQ(std::stoi(m[1]), port_);
    EXPECT_EQ(m[2], token_);
}

TEST_F(WebHostTest, CommandsAnswerWithTheirJsonAndStatus) {
    start();
    auto r = post("/ipc/echo", R"({"path": "/tmp/a b.xml", "n": [1, 2]})", auth(token_));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // The blanks of the request are gone while the order of its keys is kept.
    EXPECT_EQ(r->body, R"({"path":"/tmp/a b.xml","n":[1,2]})");
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json; charset=utf-8");

    // A browser accepts compressed answers; a large one compressed would take far longer than it
    // takes to send, so answers go out as they are.
    httplib::Headers compressed = auth(token_);
    compressed.emplace("Accept-Encoding", "gzip, deflate, br");
    r = post("/ipc/echo", R"({"text": ")" + std::string(4096, 'a') + R"("})", compressed);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Encoding"), "");
    // The 11 bytes around the text are {"text":" (9) and "} (2). The blank after the colon in the
    // request is not among them, as the echo is written compactly.
    EXPECT_EQ(r->body.size(), 4096u + 11u);

    r = post("/ipc/fails", "{}", auth(token_));
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(r->body, R"("Nada para desfazer")");

    // No body at all counts as an empty object, not as invalid JSON.
    r = post("/ipc/echo", "", auth(token_));
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "{}");

    r = post("/ipc/host:app_version", "{}", auth(token_));
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "\"4.2.0\"");

    // Names travel URL-encoded.
    r = post("/ipc/plugin%3Akavon-shell%7Copen_about", "{}", auth(token_));
    // %3A is the colon and %7C the bar, so the command is plugin:kavon-shell|open_about, which the
    // main window's list allows as kavon-shell|open_about. Left encoded, it would match no entry.
    EXPECT_EQ(r->status, 200) << r->body;

    auto c = client();
    r = c.Post("/ipc/bytes", auth(token_), std::string("\x01\x02", 2), "application/octet-stream");
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "true");
}

// Every character beyond ASCII goes out as its escape, in a short answer, in one long enough to
// be escaped a piece at a time as it is sent, and in one that comes in pieces.
TEST_F(WebHostTest, AnswersGoOutAsAsciiWholeOrInPieces) {
    start();
    std::string long_text, long_escaped, beyond_ascii, beyond_escaped;
    // 600 KiB is 614400 bytes. One round adds 21 bytes of UTF-8 and 36 of escaped text, so the
    // expected answer grows to about a megabyte.
    while (long_text.size() < (std::size_t{600} << 10)) {
        // The emoji is beyond U+FFFF, so JSON needs two escapes for it: 1F600 less 10000 is F600,
        // whose upper ten bits give d83d and lower ten de00.
        long_text += "Escritório € 😀 ";
        long_escaped += R"(Escrit\u00f3rio \u20ac \ud83d\ude00 )";
    }
    // No ASCII byte for a piece to end before: the pieces end inside characters' sequences.
    while (beyond_ascii.size() < (std::size_t{600} << 10)) {
        // These five characters take 2, 2, 2, 3 and 4 bytes, 13 in all, and become 36 bytes of
        // escapes. An escaper that did not carry a half-read sequence over to its next piece would
        // garble some of them.
        beyond_ascii += "çπд€🚪";
        beyond_escaped += R"(\u00e7\u03c0\u0434\u20ac\ud83d\udeaa)";
    }
    const struct {
        const char* what;
        std::string command, body, answer;
        const char* transfer;  // pieces go out as they come, their length unknown until the end
    } cases[] = {
        {"short", "echo", R"({"t":"Escritório"})", R"({"t":"Escrit\u00f3rio"})", ""},
        {"long", "echo", R"({"t":")" + long_text + R"("})", R"({"t":")" + long_escaped + R"("})", ""},
        {"long beyond ASCII", "echo", R"({"t":")" + beyond_ascii + R"("})", R"({"t":")" + beyond_escaped + R"("})", ""},
        {"in pieces", "pieces", "{}", R"(["Escrit\u00f3rio","\u20ac\ud83d\ude00","fim"])", "chunked"},
    };
    for (const auto& c : cases) {
        auto r = post("/ipc/" + c.command, c.body, auth(token_));
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, 200) << c.what;
        EXPECT_EQ(r->get_header_value("Content-Type"), "application/json; charset=utf-8") << c.what;
        // Compared inside EXPECT_TRUE so that a mismatch prints the first 200 bytes and not two
        // texts of a megabyte.
        EXPECT_TRUE(r->body == c.answer) << c.what << ": " << r->body.substr(0, 200);
        // An answer known as a whole has no Transfer-Encoding header, which reads as an empty
        // string here, also when it is long and escaped piece by piece.
        EXPECT_EQ(r->get_header_value("Transfer-Encoding"), c.transfer) << c.what;
    }
    // A piece that cannot be made ends the answer short, never as a complete one.
    auto r = post("/ipc/broken_pieces", "{}", auth(token_));
    // A client may report the broken stream as an error or hand over what came. Both are accepted,
    // as long as the text is not the complete list.
    EXPECT_TRUE(!r || r->body != R"(["Escrit\u00f3rio","\u20ac\ud83d\ude00","fim"])");
    // The exception must have ended that one answer and not the server.
    EXPECT_EQ(post("/ipc/echo", "{}", auth(token_))->status, 200);
}

TEST_F(WebHostTest, RequestsWithoutTheRightTokenHostOrOriginAreRefused) {
    start();
    std::string origin = "http://" + host_header();
    // One refused or accepted request. `what` labels its failures, as all cases run through the
    // same checks.
    struct Case {
        const char* what;
        std::string method;
        std::string path;
        httplib::Headers headers;
        std::string body;
        int status;
        std::string answer;  // empty: not checked
    };
    // Each refused case departs from a valid request in one point, so its status can be laid to
    // that point. The wrong token of 64 letters has the right length and digits and differs in
    // value alone. The accepted cases beside them show that the same headers with our own values
    // pass. Where a Host is given, httplib sends it instead of its own.
    const std::vector<Case> cases = {
        {"no token", "POST", "/ipc/echo", {}, "{}", 403, ""},
        {"wrong token", "POST", "/ipc/echo", auth(std::string(64, 'a')), "{}", 403, ""},
        {"token in the query only", "POST", "/ipc/echo?token=" + token_, {}, "{}", 403, ""},
        {"not a bearer", "POST", "/ipc/echo", {{"Authorization", token_}}, "{}", 403, ""},
        {"foreign Host", "POST", "/ipc/echo", {{"Authorization", "Bearer " + token_}, {"Host", "evil.example:" + std::to_string(port_)}}, "{}", 403, ""},
        {"foreign Host for an asset", "GET", "/", {{"Host", "evil.example"}}, "", 403, ""},
        {"Host with another port", "GET", "/", {{"Host", "127.0.0.1:1"}}, "", 403, ""},
        {"foreign Origin", "POST", "/ipc/echo", {{"Authorization", "Bearer " + token_}, {"Origin", "http://evil.example"}}, "{}", 403, ""},
        {"Origin of another scheme", "POST", "/ipc/echo", {{"Authorization", "Bearer " + token_}, {"Origin", "https://" + host_header()}}, "{}", 403, ""},
        {"same Origin", "POST", "/ipc/echo", {{"Authorization", "Bearer " + token_}, {"Origin", origin}}, "{}", 200, "{}"},
        {"localhost Host", "POST", "/ipc/echo", {{"Authorization", "Bearer " + token_}, {"Host", "localhost:" + std::to_string(port_)}}, "{}", 200, "{}"},
        {"unknown command", "POST", "/ipc/load_attribute", auth(token_), "{}", 404, R"("Command load_attribute not found")"},
        {"plug-in command not allowed", "POST", "/ipc/plugin:kavon-shell%7Copen_settings", auth(token_), "{}", 403,
         R"("Command plugin:kavon-shell|open_settings not allowed by ACL")"},
        {"body is an array", "POST", "/ipc/echo", auth(token_), "[1]", 400, R"("invalid request body: expected a JSON object")"},
        {"body is a string", "POST", "/ipc/echo", auth(token_), "\"x\"", 400, R"("invalid request body: expected a JSON object")"},
        {"body is not JSON", "POST", "/ipc/echo", auth(token_), "{nope", 400, ""},
        {"events without token", "GET", "/events", {}, "", 403, ""},
        {"events with a wrong token", "GET", "/events?token=" + std::string(64, '0'), {}, "", 403, ""},
        {"unknown POST path", "POST", "/nothing", auth(token_), "{}", 404, ""},
        {"test hooks are off", "GET", "/test/windows", auth(token_), "", 404, ""},
        {"GET of a command", "GET", "/ipc/echo", auth(token_), "", 404, ""},
    };
    for (const auto& c : cases) {
        auto cl = client();
        // A GET carries no body, so `body` plays no part in those cases.
        httplib::Result r = c.method == "GET" ? cl.Get(c.path.c_str(), c.headers)
                                              : cl.Post(c.path.c_str(), c.headers, c.body, "application/json");
        // A refusal must be a real HTTP answer; a connection closed without one fails here.
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what << ": " << r->body;
        if (!c.answer.empty()) EXPECT_EQ(r->body, c.answer) << c.what;
    }
}

// One answer of a kept connection: its head and its body of Content-Length bytes; what has
// arrived by then when the server closes first.
std::string read_answer(int fd) {
    // Calls share no buffer, so bytes past the end of this answer would be lost to the next call.
    // The callers therefore wait for each answer before they send the next request.
    std::string answer;
    char buf[4096];
    std::size_t end = std::string::npos;
    std::size_t length = 0;
    for (;;) {
        // The end of the head is looked for until it is found once; after that `end` stays just
        // past the blank line.
        if (end == std::string::npos && (end = answer.find("\r\n\r\n")) != std::string::npos) {
            end += 4;
            const std::size_t at = answer.find("Content-Length: ");
            // "Content-Length: " is 16 characters long, and stoul stops at the CR after the
            // digits. A match beyond the head would be text of the body and is ignored; without
            // the header the length stays 0 and the head alone is returned.
            if (at != std::string::npos && at < end) length = std::stoul(answer.substr(at + 16));
        }
        // With a head of 120 bytes and a length of 2 this returns once 122 bytes are there,
        // without waiting for the connection to close.
        if (end != std::string::npos && answer.size() >= end + length) return answer.substr(0, end + length);
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return answer;
        answer.append(buf, static_cast<std::size_t>(n));
    }
}

// A connection that has had `before` valid requests answered 200, then `request`: its answer.
// The connection stays open in `fd` for the caller to close.
std::string answer_after(int port, const std::string& valid, int before, const std::string& request, int& fd) {
    fd = connect_to(port);
    // EXPECT and not ASSERT, since a fatal check can only be used in a function that returns void.
    EXPECT_GE(fd, 0);
    for (int i = 0; i < before; ++i) {
        ::send(fd, valid.data(), valid.size(), MSG_NOSIGNAL);
        // The first 12 characters are the protocol and the status. Reading each answer to its end
        // also keeps it from being taken for the answer to `request`.
        EXPECT_EQ(read_answer(fd).substr(0, 12), "HTTP/1.1 200");
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    return read_answer(fd);
}

// An Origin without a value or of blanks, or a second one beside ours, says nothing of the page
// that sent the request, and an empty Host names no server: each is refused (two Host headers
// as a bad request), also with the right token, and on every request of a kept connection as on
// its first.
TEST_F(WebHostTest, AnEmptyOrRepeatedOriginOrHostIsRefusedOnEveryRequestOfAConnection) {
    start();
    const std::string host = "Host: " + host_header() + "\r\n";
    const std::string ours = "Origin: http://" + host_header() + "\r\n";
    // The fields under test come first and the token always follows, so a refusal is never for
    // want of one. No Host is added: each case must bring its own.
    const auto request = [&](const std::string& fields) {
        return "POST /ipc/echo HTTP/1.1\r\n" + fields + "Authorization: Bearer " + token_ + "\r\nContent-Length: 2\r\n\r\n{}";
    };
    const std::string valid = request(host + ours);
    // A missing Origin is accepted, an empty one is not. Some cases write the names as `origin`
    // and `HOST`, since header names match in any case and a comparison by exact spelling would
    // miss the second one.
    const struct {
        const char* what;
        std::string fields;
        const char* status;
    } cases[] = {
        {"ours", host + ours, "HTTP/1.1 200"},
        {"no Origin", host, "HTTP/1.1 200"},
        {"empty", host + "Origin:\r\n", "HTTP/1.1 403"},
        {"blank", host + "Origin:   \r\n", "HTTP/1.1 403"},
        {"blank with a tab", host + "Origin: \t \r\n", "HTTP/1.1 403"},
        {"ours, then an empty one", host + ours + "Origin:\r\n", "HTTP/1.1 403"},
        {"an empty one, then ours", host + "Origin:\r\n" + ours, "HTTP/1.1 403"},
        {"ours, then a blank one", host + ours + "Origin:  \r\n", "HTTP/1.1 403"},
        {"ours, then a foreign one", host + ours + "Origin: http://evil.example\r\n", "HTTP/1.1 403"},
        {"a foreign one, then ours", host + "origin: http://evil.example\r\n" + ours, "HTTP/1.1 403"},
        {"ours twice", host + ours + ours, "HTTP/1.1 403"},
        {"an empty Host", "Host:\r\n" + ours, "HTTP/1.1 403"},
        {"a blank Host", "Host:   \r\n", "HTTP/1.1 403"},
        {"no Host", ours, "HTTP/1.1 403"},
        {"our Host, then an empty one", host + "Host:\r\n" + ours, "HTTP/1.1 400"},
        {"an empty Host, then ours", "HOST:\r\n" + host, "HTTP/1.1 400"},
    };
    for (const auto& c : cases) {
        // As the first request, after one and after two of the page's own.
        for (int before = 0; before < 3; ++before) {
            SCOPED_TRACE(std::string(c.what) + " after " + std::to_string(before) + " valid requests");
            const int fd = connect_to(port_);
            ASSERT_GE(fd, 0);
            for (int i = 0; i < before; ++i) {
                ::send(fd, valid.data(), valid.size(), MSG_NOSIGNAL);
                const std::string answer = read_answer(fd);
                // A failure here means that the connection was not kept as the case needs, so the
                // check after it would say nothing.
                ASSERT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << answer;
            }
            const std::string bad = request(c.fields);
            ::send(fd, bad.data(), bad.size(), MSG_NOSIGNAL);
            const std::string answer = read_answer(fd);
            EXPECT_EQ(answer.substr(0, 12), c.status) << answer;
            ::close(fd);
        }
    }
}

// httplib ends a head line only at CRLF: a head with a bare LF or a lone CR would be judged
// here shorter than the library reads it, with fields past that point unseen. Such a request
// is refused (a bad request, or the connection closed unanswered), as the first of a
// connection and on a kept one.
TEST_F(WebHostTest, AHeadWithABareLineEndIsRefused) {
    start();
    const std::string host = "Host: " + host_header() + "\r\n";
    const std::string rest = "Authorization: Bearer " + token_ + "\r\nContent-Length: 2\r\n\r\n{}";
    const std::string valid = "POST /ipc/echo HTTP/1.1\r\n" + host + rest;
    // In the first case the LF right after a CRLF looks like the blank line that ends the head to
    // a reader content with LF alone; the second Host would then lie beyond what it judged.
    const struct {
        const char* what;
        std::string request;
    } cases[] = {
        {"a bare LF before a second Host", "POST /ipc/echo HTTP/1.1\r\n" + host + "\nHost: evil.example\r\n" + rest},
        {"a line ended by LF alone", "POST /ipc/echo HTTP/1.1\n" + host + rest},
        {"a lone CR inside a line", "POST /ipc/echo HTTP/1.1\r\n" + host + "X-A: b\rc\r\n" + rest},
    };
    for (const auto& c : cases) {
        for (int before = 0; before < 2; ++before) {
            SCOPED_TRACE(std::string(c.what) + " after " + std::to_string(before) + " valid requests");
            int fd = -1;
            const std::string answer = answer_after(port_, valid, before, c.request, fd);
            // Both outcomes leave the command without a run. A 200 would show that the request got
            // through.
            EXPECT_TRUE(answer.empty() || answer.starts_with("HTTP/1.1 400")) << answer;
            ::close(fd);
        }
    }
}

// A folded header line continues the header before it for a reader that unfolds it, while
// httplib and the Host check read it as one of its own; a header with a blank before its colon
// is of another name to them, and of its own to a reader that drops the blank; a body framed
// by both Content-Length and Transfer-Encoding, by two Content-Length that differ, or by one
// that is no number, ends where one reader says and not the other, and what follows could pass
// for a request never judged. Each is refused with 400, as the first request of a connection and on a kept one,
// and the connection ends there.
TEST_F(WebHostTest, AHeadThatReadersWouldReadTwoWaysIsRefused) {
    start();
    const std::string line = "POST /ipc/echo HTTP/1.1\r\n";
    const std::string host = "Host: " + host_header() + "\r\n";
    const std::string ours = "Origin: http://" + host_header() + "\r\n";
    const std::string token = "Authorization: Bearer " + token_ + "\r\n";
    // Holds the blank line that ends the head, and the body after it, so it must come last in a
    // request.
    const std::string by_length = "Content-Length: 2\r\n\r\n{}";
    // Opens with the blank line that ends the head, then carries the same body {} as one chunk of
    // 2 bytes and the closing chunk of size 0.
    const std::string chunked = "\r\n2\r\n{}\r\n0\r\n\r\n";
    const std::string valid = line + host + token + by_length;
    // The accepted cases mark where the strictness ends. Blanks inside a value or after a colon
    // are plain, and a length given twice is harmless while both agree: "2 ,2" passes and "2, 3"
    // does not. The foreign Origin keeps its 403, so a well-formed head is still told from a
    // malformed one.
    const struct {
        const char* what;
        std::string request;
        const char* status;
    } cases[] = {
        {"our Origin folded onto a foreign one", line + host + ours + " http://evil.example\r\n" + token + by_length,
         "HTTP/1.1 400"},
        {"a line folded with a tab", line + host + ours + "\thttp://evil.example\r\n" + token + by_length, "HTTP/1.1 400"},
        {"a folded first header", line + " X-A: b\r\n" + host + token + by_length, "HTTP/1.1 400"},
        {"Content-Length, then Transfer-Encoding",
         line + host + token + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n" + chunked, "HTTP/1.1 400"},
        {"Transfer-Encoding, then Content-Length",
         line + host + token + "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n" + chunked, "HTTP/1.1 400"},
        {"both in other cases", line + host + token + "content-length: 2\r\nTRANSFER-ENCODING: chunked\r\n" + chunked,
         "HTTP/1.1 400"},
        {"a blank before an Origin's colon", line + host + "Origin : http://evil.example\r\n" + token + by_length,
         "HTTP/1.1 400"},
        {"a tab before an Origin's colon", line + host + "Origin\t: http://evil.example\r\n" + token + by_length,
         "HTTP/1.1 400"},
        {"a blank before our Origin's colon", line + host + "Origin : http://" + host_header() + "\r\n" + token + by_length,
         "HTTP/1.1 400"},
        {"a blank before the Host's colon", line + "Host : " + host_header() + "\r\n" + token + by_length, "HTTP/1.1 400"},
        {"blanks before Content-Length's colon", line + host + token + "Content-Length \t : 2\r\n\r\n{}", "HTTP/1.1 400"},
        {"two Content-Length that differ", line + host + token + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}",
         "HTTP/1.1 400"},
        {"two Content-Length that differ, apart and in other cases",
         line + host + "content-length: 2\r\n" + token + "CONTENT-LENGTH: 20\r\n\r\n{}", "HTTP/1.1 400"},
        {"two lengths that differ on one line", line + host + token + "Content-Length: 2, 3\r\n\r\n{}", "HTTP/1.1 400"},
        {"a length that is no number", line + host + token + "Content-Length: 2x\r\n\r\n{}", "HTTP/1.1 400"},
        {"a length below zero", line + host + token + "Content-Length: -1\r\n\r\n{}", "HTTP/1.1 400"},
        {"blanks inside a value", line + host + "X-A: b \t c\r\n" + ours + token + by_length, "HTTP/1.1 200"},
        {"blanks after a colon", line + "Host: \t " + host_header() + "\r\nOrigin:\t http://" + host_header() + "\r\n" +
                                     token + by_length,
         "HTTP/1.1 200"},
        {"a foreign Origin", line + host + "Origin: http://evil.example\r\n" + token + by_length, "HTTP/1.1 403"},
        {"two Content-Length of one value", line + host + token + "Content-Length: 2\r\ncontent-length: 2\r\n\r\n{}",
         "HTTP/1.1 200"},
        {"one length twice on one line", line + host + token + "Content-Length: 2 ,2\r\n\r\n{}", "HTTP/1.1 200"},
        {"Transfer-Encoding alone", line + host + token + "Transfer-Encoding: chunked\r\n" + chunked, "HTTP/1.1 200"},
    };
    for (const auto& c : cases) {
        for (int before = 0; before < 2; ++before) {
            SCOPED_TRACE(std::string(c.what) + " after " + std::to_string(before) + " valid requests");
            int fd = -1;
            const std::string answer = answer_after(port_, valid, before, c.request, fd);
            EXPECT_EQ(answer.substr(0, 12), c.status) << answer;
            // The string_view compares the text; two const char pointers would be compared as
            // addresses.
            if (std::string_view(c.status) != "HTTP/1.1 200") {
                // Had the server gone on reading after its refusal, the bytes left over from the
                // body would draw a second answer, which would show up here.
                EXPECT_EQ(read_all(fd), "") << "read as a request after the refusal";
            }
            ::close(fd);
        }
    }
}

TEST_F(WebHostTest, APostWithoutContentLengthHasNoArguments) {
    start();
    // With neither a length nor chunks there is no body to wait for, so the command runs with {}
    // at once.
    std::string answer = raw_request(port_, "POST /ipc/echo HTTP/1.1\r\nHost: " + host_header() +
                                                "\r\nAuthorization: Bearer " + token_ + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK") << answer;
    EXPECT_EQ(answer.substr(answer.size() - 2), "{}") << answer;
    // The same request without its token: a missing body does not spare it the check.
    answer = raw_request(port_, "POST /ipc/echo HTTP/1.1\r\nHost: " + host_header() + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 403") << answer;
    // No Host at all is no Host of ours.
    answer = raw_request(port_, "GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 403") << answer;
}

TEST_F(WebHostTest, ARequestIsJudgedOnItsHeadersBeforeItsBodyIsRead) {
    // The hooks are on so that /test/dialogs exists, and its refusal is for the missing token and
    // not for an unknown path.
    start(true);
    const std::string host = "Host: " + host_header() + "\r\n";
    const std::string token = "Authorization: Bearer " + token_ + "\r\n";
    // 200 MB announced and never sent: waiting for them would end in a read failure (400).
    const std::string huge = "Content-Length: 200000000\r\n\r\n{\"a\":";
    struct Case {
        const char* what;
        std::string request;
        std::string status_line;
    } cases[] = {
        {"a command without a token", "POST /ipc/echo HTTP/1.1\r\n" + host + huge, "HTTP/1.1 403"},
        {"a test hook without a token", "POST /test/dialogs HTTP/1.1\r\n" + host + huge, "HTTP/1.1 403"},
        {"a foreign Host", "POST /ipc/echo HTTP/1.1\r\nHost: evil.example\r\n" + token + huge, "HTTP/1.1 403"},
        {"an unknown path", "POST /nothing HTTP/1.1\r\n" + host + token + huge, "HTTP/1.1 404"},
        {"another method", "PUT /ipc/echo HTTP/1.1\r\n" + host + token + huge, "HTTP/1.1 404"},
        {"two Host headers", "POST /ipc/echo HTTP/1.1\r\n" + host + host + token + huge, "HTTP/1.1 400"},
        {"two Host headers for an asset", "GET / HTTP/1.1\r\n" + host + "Host: evil.example\r\n\r\n", "HTTP/1.1 400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The sending side stays open, so the server sees no early end of the body. An answer can
        // come in time only if it was decided from the head.
        std::string answer = raw_request(port_, c.request);
        EXPECT_EQ(answer.substr(0, 12), c.status_line) << answer;
    }
}

TEST_F(WebHostTest, AnswersOnAKeptConnectionAreNotHeldForTheClientsAcknowledgement) {
    start();
    // A browser sends a request's head and body apart and delays its acknowledgements; an
    // answer whose body waits for the acknowledgement of its head then takes some 40 ms.
    const std::string body = R"({"n":1})";
    const std::string head = "POST /ipc/echo HTTP/1.1\r\nHost: " + host_header() + "\r\nAuthorization: Bearer " +
                             token_ + "\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    // The connections run one after another, and within each the requests too, so the time
    // measured is the sum of 40 single round trips.
    constexpr int kConnections = 8;
    constexpr int kPerConnection = 5;  // the server keeps a connection for that many requests
    constexpr int kRequests = kConnections * kPerConnection;
    auto started = std::chrono::steady_clock::now();
    for (int c = 0; c < kConnections; ++c) {
        int fd = connect_to(port_);
        ASSERT_GE(fd, 0);
        // As a browser's sockets: what it sends goes out at once.
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // One request more than the server keeps a connection for would find it closed.
        for (int i = 0; i < kPerConnection; ++i) {
            ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            ::send(fd, body.data(), body.size(), MSG_NOSIGNAL);
            std::string answer;
            char buf[4096];
            // The echoed text does not occur in the head, so finding it means that the body has
            // arrived, which is the part that would be held back.
            while (answer.find(body) == std::string::npos) {
                ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                ASSERT_GT(n, 0) << "request " << i << ": " << answer;
                answer.append(buf, static_cast<std::size_t>(n));
            }
            ASSERT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << answer;
        }
        ::close(fd);
    }
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // The limit is 40 times 20 ms, 800 ms in all. Answers held back for some 40 ms each would need
    // about 1600 ms, so the limit lies well between the two.
    EXPECT_LT(took.count(), kRequests * 20) << "20 answers took " << took.count() << " ms";
}

TEST_F(WebHostTest, ABodyThatEndsEarlyIsRefusedAndNothingRuns) {
    start();
    const std::string head = "POST /ipc/echo HTTP/1.1\r\nHost: " + host_header() + "\r\nAuthorization: Bearer " + token_ + "\r\n";
    // Each body holds a whole JSON object, so only the framing tells that it is cut short.
    struct Case {
        const char* what;
        std::string rest;
    } cases[] = {
        {"shorter than its Content-Length", "Content-Length: 100\r\n\r\n{\"label\":\"x\"}"},
        {"a broken chunk size", "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\nZZ\r\n"},
        {"a chunk without its end", "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The client ends its sending side after the cut body; otherwise the server would have to
        // wait for the rest until a time limit.
        std::string answer = raw_request(port_, head + c.rest, true);
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 400") << answer;
        // The echo would have returned the object itself, so this text also shows that the command
        // did not run on the part that came.
        EXPECT_THAT(answer, HasSubstr(R"("incomplete request body")"));
    }
    // The same bodies whole are run.
    EXPECT_THAT(raw_request(port_, head + "Content-Length: 13\r\nConnection: close\r\n\r\n{\"label\":\"x\"}"),
                HasSubstr("\r\n\r\n{\"label\":\"x\"}"));
    // The closing chunk of size 0 is what the refused chunked case lacked.
    EXPECT_THAT(raw_request(port_, head + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n2\r\n{}\r\n0\r\n\r\n"),
                HasSubstr("HTTP/1.1 200"));
}

TEST_F(WebHostTest, ConnectionsWithoutATokenCannotStallThePage) {
    // A small pool, so that twice its size is quickly reached.
    constexpr unsigned kHandlers = 8;
    // Two of the eight handlers are held in reserve. The head time of 1.5 s is far below the 10 s
    // the sockets wait, so the late answers can be read in this test.
    start(false, nullptr, [](WebOptions& o) {
        o.handlers = kHandlers;
        o.reserved_handlers = 2;
        o.header_time = std::chrono::milliseconds(1500);
    });
    const std::string host = "Host: " + host_header() + "\r\n";
    std::vector<int> silent, trickling, kept_alive;
    // Sixteen silent and sixteen unfinished connections, with eight kept ones to follow, make 40
    // for eight handlers. They all stay open while the page's own requests are sent below.
    for (unsigned i = 0; i < 2 * kHandlers; ++i) {
        silent.push_back(connect_to(port_));  // connected, and nothing more
        trickling.push_back(connect_to(port_));
        ::send(trickling.back(), ("GET / HTTP/1.1\r\n" + host + "X-Slow: a").c_str(), 27 + host.size(), MSG_NOSIGNAL);
    }
    for (unsigned i = 0; i < kHandlers; ++i) {
        // A whole request answered, then the connection kept: its handler waits for the next.
        kept_alive.push_back(connect_to(port_));
        // A path that names no asset still gets a page with status 200, and without "Connection:
        // close" the connection stays.
        const std::string get = "GET /missing HTTP/1.1\r\n" + host + "\r\n";
        ::send(kept_alive.back(), get.data(), get.size(), MSG_NOSIGNAL);
    }
    for (int fd : silent) ASSERT_GE(fd, 0);

    // Every general handler may now be taken; the reserve answers the page at once.
    auto r = post("/ipc/echo", R"({"a":1})", auth(token_));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, R"({"a":1})");
    // The event is sent before the stream connects and is held for it, so the order of this line
    // and the next cannot lose it.
    ASSERT_TRUE(host_->emit_to("main", "dirty-changed", "true"));  // and its event stream connects
    EXPECT_THAT(read_events(token_, "event: dirty-changed"), HasSubstr("data: true"));

    // A head not complete in time is answered 408 and closed.
    for (int fd : trickling) {
        EXPECT_EQ(read_all(fd).substr(0, 12), "HTTP/1.1 408");
        ::close(fd);
    }
    for (int fd : silent) {
        // A connection that sent nothing may be dropped without a word or told that it was too
        // slow; either way it must end.
        EXPECT_THAT(read_all(fd), ::testing::AnyOf("", ::testing::StartsWith("HTTP/1.1 408")));
        ::close(fd);
    }
    for (int fd : kept_alive) {
        EXPECT_THAT(read_all(fd), ::testing::StartsWith("HTTP/1.1 200"));  // the fallback page
        ::close(fd);
    }
}

TEST_F(WebHostTest, HeadersAreBoundedInSizeAndCount) {
    start();
    // The request line and the Host without the blank line that ends the head, so that the cases
    // can add to it.
    const std::string line = "GET / HTTP/1.1\r\nHost: " + host_header() + "\r\n";
    std::string many;
    for (int i = 0; i < 150; ++i) many += "X-" + std::to_string(i) + ": a\r\n";
    // Too many headers on a first request give 431, on a later request of a kept connection 400.
    // The first two cases ask for no close, so raw_request also relies on the server ending the
    // connection after the refusal.
    struct Case {
        const char* what;
        std::string request;
        std::string status_line;
    } cases[] = {
        {"a header of 20 KiB", line + "X-Big: " + std::string(20 * 1024, 'a') + "\r\n\r\n", "HTTP/1.1 431"},
        {"150 headers", line + many + "\r\n", "HTTP/1.1 431"},
        {"150 headers on a connection kept alive",
         line + "\r\n" + line + many + "Connection: close\r\n\r\n", "HTTP/1.1 400"},
        {"a reasonable request", line + "Connection: close\r\n\r\n", "HTTP/1.1 200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string answer = raw_request(port_, c.request);
        // A connection kept alive answers its first request first.
        std::size_t last = answer.rfind("HTTP/1.1 ");
        // rfind takes the last status line: the kept connection holds two answers, and the second
        // is the one in question.
        ASSERT_NE(last, std::string::npos) << answer.substr(0, 200);
        EXPECT_EQ(answer.substr(last, 12), c.status_line) << answer.substr(0, 200);
    }
}

TEST_F(WebHostTest, PagesAndAssetsAreServedWithTheirTypesAndTheConfigurationOnlyWithAToken) {
    start();
    const Asset* index = find_asset("/index.html");
    ASSERT_NE(index, nullptr);
    // The routes of the page all give the same document, and the page sorts out the rest. A token
    // that belongs to no window changes nothing in it, unlike that of a window with an init
    // script.
    for (const char* path : {"/", "/settings", "/about", "/index.html", "/settings?token=x"}) {
        auto r = client().Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 200) << path;
        EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8") << path;
        EXPECT_EQ(r->body, index->data) << path;
    }
    // The configuration holds the build's keys: only a window's page may read it.
    for (const char* auth : {"", "Bearer ", "Bearer wrong"}) {
        // The empty string stands for no header at all, "Bearer " for a header without a token.
        // The loop variable hides the fixture's auth() in here, so the header is built by hand.
        httplib::Headers h;
        if (*auth != '\0') h.emplace("Authorization", auth);
        auto refused = client().Get("/config.json", h);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 403) << auth;
        // A refusal must not carry any of the configuration along.
        EXPECT_THAT(refused->body, Not(HasSubstr("TARLO")));
    }
    const httplib::Headers bearer{{"Authorization", "Bearer " + token_}};
    auto r = client().Get("/config.json", bearer);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    EXPECT_THAT(r->body, HasSubstr("\"TARLO\""));
    // Walks the embedded list itself, so a new asset is covered without a change here. The token
    // goes with each request, so one that requires it is served as well.
    for (const Asset& a : embedded_assets()) {
        auto ar = client().Get(std::string(a.path).c_str(), bearer);
        ASSERT_TRUE(ar) << a.path;
        EXPECT_EQ(ar->get_header_value("Content-Type"), a.mime) << a.path;
        EXPECT_EQ(ar->body.size(), a.data.size()) << a.path;
    }
}

TEST_F(WebHostTest, EventsSentBeforeTheStreamConnectsAreHeld) {
    // The setup runs before the ready line, when no page can have connected. Its event must be
    // kept and come before the one sent after the start.
    start(false, [](Host& h) { return h.emit_all("open-files", R"(["a.delva"])"); });
    ASSERT_TRUE(host_->emit_to("main", "dirty-changed", "true"));
    // Waits for the later of the two events, so that the earlier one must already be in the text.
    std::string seen = read_events(token_, "event: dirty-changed");
    EXPECT_THAT(seen, HasSubstr("event: open-files\ndata: [\"a.delva\"]\n\n"));
    EXPECT_THAT(seen, HasSubstr("event: dirty-changed\ndata: true\n\n"));
    EXPECT_LT(seen.find("open-files"), seen.find("dirty-changed"));
}

TEST_F(WebHostTest, ASecondaryWindowGetsItsOwnTokenAndPermissions) {
    start();
    WindowSpec settings = secondary_window_spec("settings", "/settings", 340, 350);
    settings.init_script = "window.__KAVON_SETTINGS_INTENT__ = {\"pane\":\"updates\",\"check\":true};";
    // Opening a window here makes a token for it and sends the main page an event with the address
    // to open; the test plays no browser, so no page ever loads it by itself.
    ASSERT_TRUE(host_->open_window(settings));
    std::string settings_token = host_->token_of("settings");
    ASSERT_EQ(settings_token.size(), 64u);
    EXPECT_NE(settings_token, token_);

    std::string seen = read_events(token_, "event: open-window");
    // The route has no query, so the token is joined with a question mark. The title and the flags
    // were not set in this test and come from secondary_window_spec.
    EXPECT_THAT(seen, HasSubstr(R"(data: {"label":"settings","url":"/settings?token=)" + settings_token +
                                R"(","title":"","width":340,"height":350,"resizable":false,"visible":false,)"
                                R"("minimizable":false,"maximizable":false,"centered":true,"menuBar":false})"));

    // The token alone tells the server which window is calling; the request does not name it.
    auto r = post("/ipc/who", "{}", auth(settings_token));
    EXPECT_EQ(r->body, "\"settings\"");
    r = post("/ipc/host:app_version", "{}", auth(settings_token));
    EXPECT_EQ(r->status, 200);
    // The main window's list allows this command and the settings window's does not, so the 403
    // shows that the lists are kept apart.
    r = post("/ipc/host:emit", R"({"event":"x"})", auth(settings_token));
    EXPECT_EQ(r->status, 403);
    EXPECT_EQ(r->body, R"("Command host:emit not allowed by ACL")");

    // The page of the window gets its window globals before its own scripts.
    auto page = client().Get(("/settings?token=" + settings_token).c_str());
    EXPECT_THAT(page->body, HasSubstr("<script>window.__KAVON_SETTINGS_INTENT__ = {\"pane\":\"updates\",\"check\":true};</script>"));
    // Without the token the same route gives the plain document, so one window's globals do not
    // reach a page that cannot name its token.
    EXPECT_EQ(client().Get("/settings")->body, find_asset("/index.html")->data);

    // Destroyed: its token stops working.
    ASSERT_TRUE(host_->destroy_window("settings"));
    EXPECT_FALSE(host_->has_window("settings"));
    EXPECT_EQ(post("/ipc/who", "{}", auth(settings_token))->status, 403);
}

TEST_F(WebHostTest, ASecondaryWindowKeepsItsRoutesQueryAndGoesOnACloseRequest) {
    start();
    WindowSpec notices = secondary_window_spec("notices", "/third-party-notices.html?lang=en", 640, 560);
    ASSERT_TRUE(host_->open_window(notices));
    std::string notices_token = host_->token_of("notices");
    std::string seen = read_events(token_, "event: open-window");
    // This route already has a query, so the token is added with an ampersand and lang=en stays in
    // front.
    EXPECT_THAT(seen, HasSubstr(R"("url":"/third-party-notices.html?lang=en&token=)" + notices_token + "\""));

    // A browser window cannot be asked: it goes, and its page is told so.
    ASSERT_TRUE(host_->close_window("notices"));
    EXPECT_FALSE(host_->has_window("notices"));
    // The label is unknown after the close, which gives an empty token and not an error.
    EXPECT_EQ(host_->token_of("notices"), "");
}

TEST_F(WebHostTest, TestHooksQueueDialogsClickMenusAndListWindows) {
    start(true);
    // Three answers are queued and taken in order, one for each dialog: a list of one path arrives
    // as a plain string, null as a cancelled dialog. The third is left unused.
    auto r = post("/test/dialogs", R"([["/tmp/a.xml"], null, {"button": "Guardar"}])", auth(token_));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(post("/ipc/host:dialog_open", "{}", auth(token_))->body, R"("/tmp/a.xml")");
    EXPECT_EQ(post("/ipc/host:dialog_open", "{}", auth(token_))->body, "null");
    auto seen = client().Get("/test/dialogs", auth(token_));
    EXPECT_THAT(seen->body, HasSubstr(R"("kind":"open")"));

    auto menu = client().Get("/test/menu", auth(token_));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->body, json::write_compact(menu_to_json(menu_)));
    EXPECT_EQ(post("/test/menu/save_project", "", auth(token_))->status, 200);
    // A known item that is not enabled gives 409, an unknown one 404, so a caller can tell the two
    // apart.
    EXPECT_EQ(post("/test/menu/undo", "", auth(token_))->status, 409);
    EXPECT_EQ(post("/test/menu/nothing", "", auth(token_))->status, 404);
    {
        std::lock_guard lock(clicked_mutex_);
        // Read right after the hook's answers, so this relies on the click handler having run
        // before the hook replies. The disabled and the unknown item must have left no trace.
        EXPECT_EQ(clicked_, std::vector<std::string>{"save_project"});
    }

    auto windows = client().Get("/test/windows", auth(token_));
    // "connected" is false because this test has opened no event stream yet. The check has to stay
    // before the read_events below.
    EXPECT_EQ(windows->body, R"([{"label":"main","token":")" + token_ + R"(","url":"/?token=)" + token_ +
                                 R"(","connected":false}])");
    EXPECT_EQ(post("/test/close/main", "", auth(token_))->status, 200);
    EXPECT_EQ(post("/test/close/ghost", "", auth(token_))->status, 404);
    // Closing the main window through the hook sends its page a request to close, held until the
    // stream connects, while an unknown label gave 404 above.
    EXPECT_THAT(read_events(token_, "window-close-requested"), HasSubstr("event: window-close-requested\ndata: null\n\n"));

    EXPECT_EQ(client().Get("/test/menu")->status, 403);  // hooks need the token too
}

TEST_F(WebHostTest, TheDropHookSendsTheMainPageTheDesktopWindowsDropEvent) {
    start(true);
    // No phase is given, and the event comes out with "drop". The fraction and the characters
    // beyond ASCII must survive the way through the hook.
    auto r = post("/test/drop", R"({"x": 300, "y": 120.5, "paths": ["/tmp/Atribuições €.XML", "/tmp/b.txt"]})", auth(token_));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(post("/test/drop", R"({"x": 3, "y": 4, "phase": "over"})", auth(token_))->status, 200);
    // Waiting for the second event makes sure that the first, which is checked as well, is in the
    // text.
    std::string seen = read_events(token_, R"("phase":"over")");
    // Events carry their text as UTF-8, unlike the answers of commands, which escape everything
    // beyond ASCII.
    EXPECT_THAT(seen, HasSubstr("event: file-drop\ndata: "
                                R"({"phase":"drop","paths":["/tmp/Atribuições €.XML","/tmp/b.txt"],"position":{"x":300,"y":120.5}})"));
    // Without paths in the request the event has no "paths" key at all, not an empty list.
    EXPECT_THAT(seen, HasSubstr(R"(data: {"phase":"over","position":{"x":3,"y":4}})"));

    auto refused = post("/test/drop", R"({"x": 1, "y": 2, "phase": "enter"})", auth(token_));
    EXPECT_EQ(refused->status, 400);
    // The message names the field that was refused.
    EXPECT_THAT(refused->body, HasSubstr("phase"));
    EXPECT_EQ(post("/test/drop", "not json", auth(token_))->status, 400);
    EXPECT_EQ(post("/test/drop", R"({"x": 1, "y": 2, "paths": []})", {})->status, 403);
}

TEST_F(WebHostTest, WithoutTestHooksThereIsNoDropHook) {
    start(false);
    // The token and the body are valid here, so the 404 can only mean that the path does not
    // exist.
    EXPECT_EQ(post("/test/drop", R"({"x": 1, "y": 2, "paths": ["/a.xml"]})", auth(token_))->status, 404);
}

TEST_F(WebHostTest, WithoutTestHooksDialogsAreCancelled) {
    start(false);
    // With no queued answer and no one to ask, the dialog ends at once as cancelled; waiting for a
    // user would block the command.
    EXPECT_EQ(post("/ipc/host:dialog_open", "{}", auth(token_))->body, "null");
}

TEST_F(WebHostTest, AFailingSetupStopsTheBackendBeforeTheReadyLine) {
    // start() is not used, as it would wait for a ready line that must not come. host_ stays
    // empty, so TearDown has nothing to do.
    WebOptions options;
    bool printed = false;
    options.on_ready = [&](const std::string&) { printed = true; };
    auto host = make_web_host(web_config(), options);
    host->set_setup([](Host&) -> Status { return fail("no menu"); });
    // Called on the test's own thread: the failing setup makes run() return at once.
    auto result = host->run();
    ASSERT_FALSE(result);
    // The host puts its own words before the text that the setup gave.
    EXPECT_EQ(result.error(), "Failed to setup app: no menu");
    EXPECT_FALSE(printed);
}

TEST_F(WebHostTest, DestroyingTheLastWindowEndsTheRun) {
    start();
    ASSERT_TRUE(host_->destroy_window("main"));
    // Returns only if the host ended by itself, since exit() has not been called. The join also
    // makes result_ ready to read, and TearDown then skips its own.
    thread_.join();
    // The first test asks whether run() has stored a result, the second whether that result is a
    // success; the exit code below may be read only if both hold.
    ASSERT_TRUE(result_ && *result_);
    EXPECT_EQ(**result_, 0);
}

}  // namespace
}  // namespace delva::host::web

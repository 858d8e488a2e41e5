// The front end's web requests reach only the configured service over https, also across
// redirects. A small TLS server on loopback (certificate for "localhost" and 127.0.0.1 in
// tests/host/fixtures) stands in for the service; nothing leaves the machine.

#include <gtest/gtest.h>

#include <string>

#include "host/core/web_request.hpp"
#include "host/testing/test_host.hpp"
#include "host/loopback_tls_server.hpp"

namespace delva::host {
namespace {

using testing::kFixtures;
using testing::LoopbackTlsServer;

// Content-Length is taken from body.size(), so "hello" announces 5 bytes and must match what
// follows the blank line. X-Probe is a marker header that a test looks for in the parsed answer.
// Connection: close means one answer per connection.
std::string ok(std::string_view body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Probe: yes\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}
// The location is written as given, so callers can pass a path such as "/ok" or a full address.
// The reason phrase stays "Moved" for each status; only the number tells a 301, 302, 303 or 307
// apart.
std::string redirect_to(std::string_view location, int status = 302) {
    return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + std::string(location) +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

class WebRequestTest : public ::testing::Test {
protected:
    // The policy is derived from the running server, so its host and port match whatever
    // server_.base() reports. for_service() replaces the whole policy, which is why ca_file is set
    // after it; the other order would lose the certificate the requests need to accept the fixture
    // server.
    WebRequestTest() {
        server_.route("/ok", ok("hello"));
        policy_ = WebRequestPolicy::for_service(server_.base() + "/api/delva/v1");
        policy_.ca_file = kFixtures + "loopback_tls.crt";
    }
    // Passes no cancel flag and leaves the method, headers and redirection limit at their
    // defaults. Tests that need any of these build the WebRequest themselves.
    Result<WebResponse> get(const std::string& url) {
        WebRequest r;
        r.url = url;
        return perform_web_request(r, policy_, nullptr);
    }

    LoopbackTlsServer server_;
    WebRequestPolicy policy_;
};

// The path of the service address plays no part in the check: "/x" is allowed although the service
// lives under /api/delva/v1. The host is stored in lower case, and an address without a port
// yields 443.
TEST(WebRequestPolicyTest, AllowsOnlyHttpsToTheServiceHostItsSubdomainsAndPort) {
    auto policy = WebRequestPolicy::for_service("https://API.Example.com/api/delva/v1");
    EXPECT_EQ(policy.host, "api.example.com");
    EXPECT_EQ(policy.port, 443);
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://api.example.com/api/delva/v1/telemetry", true},
        {"https://API.EXAMPLE.COM/x", true},
        {"https://api.example.com:443/x", true},
        {"https://eu.api.example.com/x", true},
        {"http://api.example.com/x", false},
        {"https://api.example.com:8443/x", false},
        {"https://example.com/x", false},
        {"https://evilapi.example.com/x", false},
        {"https://api.example.com.evil.net/x", false},
        {"https://evil.net/?https://api.example.com/", false},
        {"https://api.example.com@evil.net/x", false},
        {"ftp://api.example.com/x", false},
        {"file:///etc/passwd", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& c : cases) {
        Status s = check_web_request_url(c.url, policy);
        EXPECT_EQ(static_cast<bool>(s), c.allowed) << c.url;
        // Text that is no address at all gets the same kind of message as a well-formed address of
        // another host.
        if (!s) {
            EXPECT_EQ(s.error(), refused_url_text(c.url));
        }
    }
}

// Four ways to have no usable service: no text, plain http, no scheme, and https without a host.
// Each leaves the policy's host empty, and an empty host must match nothing rather than
// everything, so even a proper https address is refused.
TEST(WebRequestPolicyTest, WithoutAnHttpsServiceEveryRequestIsRefused) {
    for (const char* service : {"", "http://api.example.com", "api.example.com", "https://"}) {
        auto policy = WebRequestPolicy::for_service(service);
        EXPECT_TRUE(policy.host.empty()) << service;
        EXPECT_FALSE(check_web_request_url("https://api.example.com/x", policy)) << service;
    }
}

TEST_F(WebRequestTest, ReachesTheServiceOverHttps) {
    auto r = get(server_.base() + "/ok");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->status_text, "OK");
    EXPECT_EQ(r->body, "hello");
    bool probe = false;
    // The server sends "X-Probe", but the answer holds "x-probe": header names arrive in lower
    // case, while values keep their spelling.
    for (const auto& [name, value] : r->headers) probe = probe || (name == "x-probe" && value == "yes");
    EXPECT_TRUE(probe);
}

// Both addresses lead to the same listening server, and the certificate also covers 127.0.0.1. A
// refusal therefore has to come from the policy and not from a failed connection or handshake,
// which the exact error text confirms.
TEST_F(WebRequestTest, RefusesPlainHttpAndOtherHostsWithoutContactingThem) {
    for (const std::string& url : {"http://localhost:" + std::to_string(server_.port()) + "/ok",
                                   "https://127.0.0.1:" + std::to_string(server_.port()) + "/ok"}) {
        auto r = get(url);
        ASSERT_FALSE(r) << url;
        EXPECT_EQ(r.error(), refused_url_text(url));
    }
    EXPECT_EQ(server_.hits("/ok"), 0);
}

// /chain answers 307 to /same, which answers 302 to /ok, so one call follows two relative
// redirects. The other two routes leave the allowed host or scheme and must stop at the redirect.
TEST_F(WebRequestTest, ChecksEveryRedirectBeforeFollowingIt) {
    const std::string port = std::to_string(server_.port());
    server_.route("/same", redirect_to("/ok"));
    server_.route("/to-other-host", redirect_to("https://127.0.0.1:" + port + "/ok"));
    server_.route("/to-http", redirect_to("http://localhost:" + port + "/ok", 301));
    server_.route("/chain", redirect_to("/same", 307));

    auto same = get(server_.base() + "/chain");
    ASSERT_TRUE(same) << same.error();
    EXPECT_EQ(same->status, 200);
    // The answer carries the address that finally delivered it, not the one first asked for.
    EXPECT_EQ(same->url, server_.base() + "/ok");
    EXPECT_EQ(server_.hits("/ok"), 1);

    auto other = get(server_.base() + "/to-other-host");
    ASSERT_FALSE(other);
    // The error names the redirect's target, since the requested address itself was allowed.
    EXPECT_EQ(other.error(), refused_url_text("https://127.0.0.1:" + port + "/ok"));
    auto http = get(server_.base() + "/to-http");
    ASSERT_FALSE(http);
    EXPECT_EQ(http.error(), refused_url_text("http://localhost:" + port + "/ok"));
    // Still the single hit from the chain: neither refused redirect reached /ok.
    EXPECT_EQ(server_.hits("/ok"), 1);
}

// Reaching the limit is no error. With a limit of 0 the first 302 is handed back as a successful
// result, and its target is not contacted.
TEST_F(WebRequestTest, StopsAtTheRedirectionLimitWithTheRedirectItself) {
    server_.route("/same", redirect_to("/ok"));
    WebRequest r;
    r.url = server_.base() + "/same";
    r.max_redirections = 0;
    auto answer = perform_web_request(r, policy_, nullptr);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 302);
    EXPECT_EQ(server_.hits("/ok"), 0);
}

TEST_F(WebRequestTest, PostAfterSeeOtherGoesOnAsGetWithoutBody) {
    server_.route("/post", redirect_to("/ok", 303));
    WebRequest r;
    r.method = "POST";
    r.url = server_.base() + "/post";
    r.body = "{\"a\":1}";
    r.headers = {{"Content-Type", "application/json"}};
    auto answer = perform_web_request(r, policy_, nullptr);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 200);
    // rfind with position 0 can match only at the very start, so this checks the request line of
    // the last request the server saw: the POST has become a GET for /ok.
    EXPECT_EQ(server_.last_request().rfind("GET /ok ", 0), 0u) << server_.last_request();
}

// The flag is set before the call, so the request has to end before the server counts a hit.
TEST_F(WebRequestTest, ACancelledRequestFailsWithRequestCancelled) {
    std::atomic<bool> cancelled{true};
    WebRequest r;
    r.url = server_.base() + "/ok";
    auto answer = perform_web_request(r, policy_, &cancelled);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), kRequestCancelledText);
    EXPECT_EQ(server_.hits("/ok"), 0);
}

TEST_F(WebRequestTest, CancellingStopsARequestInFlight) {
    server_.route("/slow", ok("late"));
    std::atomic<bool> cancelled{false};
    WebRequest r;
    r.url = server_.base() + "/slow";
    // Written by the request thread and read here without a lock, so it may be looked at only
    // after join().
    std::optional<Result<WebResponse>> answer;
    std::thread request([&] { answer = perform_web_request(r, policy_, &cancelled); });
    while (server_.hits("/slow") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loop above has seen the server count the hit, so the flag changes while the request is
    // under way and not before it starts. join() comes before release_slow(): the request must end
    // through the flag, without help from the server.
    cancelled = true;
    request.join();
    server_.release_slow();
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error(), kRequestCancelledText);
}

TEST(Base64Test, RoundTripsAndRefusesBrokenText) {
    // The lengths 0 to 4 cover each padding form: "f" gives "Zg==", "fo" gives "Zm8=" and "foo"
    // gives "Zm9v". The last string is built with an explicit length because its first byte is
    // zero and would otherwise end it.
    for (std::string bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                              std::string("foob"), std::string("\0\xff\x10", 3)}) {
        auto back = base64_decode(base64_encode(bytes));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, bytes);
    }
    EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
    // In turn: a length that is no multiple of four, padding in front of a data character, a
    // character outside the alphabet, and padding at the start.
    for (const char* bad : {"Zm9", "Zm=v", "Zm9v!A==", "=AAA"}) EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
}

// --- Through the host, as the page calls it --------------------------------------------------

class WebRequestPluginTest : public WebRequestTest {
protected:
    // The base fixture's constructor has already run, so policy_ is complete when the plugin
    // receives it. The permissions go into the configuration before the host is made, and the
    // plugin is added before start(). EXPECT is used because the fatal ASSERT macros cannot be
    // used in a constructor.
    WebRequestPluginTest() {
        HostConfig config = testing::TestHost::default_config();
        config.permissions.allowed["main"] = {"http|fetch", "http|fetch_send", "http|fetch_read_body",
                                              "http|fetch_cancel", "http|fetch_cancel_body"};
        config.permissions.allowed["notices"] = {};
        host_ = std::make_unique<testing::TestHost>(config);
        host_->add_plugin("http", make_web_request_plugin(*host_, policy_));
        EXPECT_TRUE(host_->start());
    }
    // Arguments and reply are both JSON text; when ok is false, the reply's json holds the error
    // message.
    CallReply call(const std::string& name, const std::string& args, const std::string& window = "main") {
        return host_->call("plugin:http|" + name, args, window);
    }

    std::unique_ptr<testing::TestHost> host_;
};

// Three calls share one request id: fetch registers the request, fetch_send brings status and
// headers, and fetch_read_body brings the content. The id is pasted back exactly as the JSON it
// came in. The method is given in lower case on purpose of the check that "get" is accepted.
TEST_F(WebRequestPluginTest, FetchSendAndReadTheBody) {
    CallReply rid = call("fetch", "{\"url\":\"" + server_.base() + "/ok\",\"method\":\"get\",\"headers\":[[\"X-A\",\"1\"]]}");
    ASSERT_TRUE(rid.ok) << rid.json;
    CallReply sent = call("fetch_send", "{\"rid\":" + rid.json + "}");
    ASSERT_TRUE(sent.ok) << sent.json;
    auto parsed = json::parse(sent.json);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->find("status")->as_int(), 200);
    EXPECT_EQ(parsed->find("statusText")->as_string(), "OK");
    CallReply body = call("fetch_read_body", "{\"rid\":" + rid.json + "}");
    ASSERT_TRUE(body.ok) << body.json;
    // The body travels as a Base64 JSON string, so "hello" arrives as "aGVsbG8=" in quotes.
    EXPECT_EQ(body.json, "\"" + base64_encode("hello") + "\"");
    EXPECT_NE(server_.last_request().find("X-A: 1\r\n"), std::string::npos);
    // The request is gone once its body was read.
    EXPECT_FALSE(call("fetch_read_body", "{\"rid\":" + rid.json + "}").ok);
}

TEST_F(WebRequestPluginTest, RefusesOutOfScopeAddressesAndBrokenArgumentsAtFetch) {
    const std::string port = std::to_string(server_.port());
    struct Case {
        std::string args;
        std::string text;
    };
    // In the header case the doubled backslashes leave JSON escapes in the text, so real line
    // breaks appear only once the host has parsed the arguments. Letting them through would allow
    // one value to add a further header line.
    const Case cases[] = {
        {"{\"url\":\"http://localhost:" + port + "/ok\"}", refused_url_text("http://localhost:" + port + "/ok")},
        {"{\"url\":\"https://127.0.0.1:" + port + "/ok\"}", refused_url_text("https://127.0.0.1:" + port + "/ok")},
        {"{}", "command plugin:http|fetch missing required key url"},
        {"{\"url\":3}", "invalid args `url` for command `plugin:http|fetch`: expected a string"},
        {"{\"url\":\"" + server_.base() + "/ok\",\"headers\":[[\"X\",\"a\\r\\nHost: evil\"]]}",
         "invalid args `headers` for command `plugin:http|fetch`: expected header names and values without line breaks"},
        {"{\"url\":\"" + server_.base() + "/ok\",\"body\":\"@@\"}",
         "invalid args `body` for command `plugin:http|fetch`: expected Base64 text"},
    };
    for (const auto& c : cases) {
        CallReply a = call("fetch", c.args);
        EXPECT_FALSE(a.ok) << c.args;
        // The error is itself a JSON string, so the expected text is encoded the same way before
        // comparing.
        EXPECT_EQ(a.json, json::write_compact(json::json_string_value(c.text))) << c.args;
    }
    EXPECT_EQ(server_.hits("/ok"), 0);
}

// The address is one that "main" may fetch; only the calling window differs, and its list of
// allowed commands is empty.
TEST_F(WebRequestPluginTest, AWindowWithoutThePermissionIsRefusedByTheHost) {
    CallReply a = call("fetch", "{\"url\":\"" + server_.base() + "/ok\"}", "notices");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json, "\"Command plugin:http|fetch not allowed by ACL\"");
}

// Cancelling between fetch and fetch_send drops the id, so sending fails. No hit on the server
// also shows that fetch alone sends nothing.
TEST_F(WebRequestPluginTest, ACancelledRequestIsForgotten) {
    CallReply rid = call("fetch", "{\"url\":\"" + server_.base() + "/ok\"}");
    ASSERT_TRUE(rid.ok);
    EXPECT_TRUE(call("fetch_cancel", "{\"rid\":" + rid.json + "}").ok);
    CallReply sent = call("fetch_send", "{\"rid\":" + rid.json + "}");
    EXPECT_FALSE(sent.ok);
    EXPECT_EQ(server_.hits("/ok"), 0);
}

}  // namespace
}  // namespace delva::host

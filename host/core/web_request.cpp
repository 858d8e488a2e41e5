/*
 * Carries out HTTPS requests for the page and for other host code, within a scope of one host with
 * its subdomains and one port. perform_web_request checks the URL, lets perform_once do a single
 * hop with libcurl, and goes round again for a redirect, so each hop's address passes the same
 * check. The plug-in splits a fetch into steps: "fetch" registers a request and gives its id,
 * "fetch_send" runs it in a host task, "fetch_read_body" hands over the body once, and the cancel
 * commands end it. A Registry under one mutex ties these steps together.
 */
#include "host/core/web_request.hpp"

#include <curl/curl.h>
#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "host/core/call_args.hpp"

using namespace std::string_view_literals;

namespace delva::host {
namespace {

// Bodies beyond this are refused rather than held in memory: the service answers small JSON.
constexpr std::size_t kMaxBodyBytes = 32u << 20;
constexpr int kMaxRedirectionsCap = 20;

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

void init_curl_once() {
    static std::once_flag once;
    // curl_global_init must run before other libcurl calls, and requests may start on several
    // threads; call_once lets one do it while the others wait.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlParts {
    std::string scheme;
    std::string host;
    int port = 0;
};

// libcurl's own parser, so that the host checked is the host libcurl connects to (no
// disagreement over userinfo, backslashes or percent-encoding).
std::optional<UrlParts> parse_url(std::string_view url) {
    init_curl_once();
    // c_str() would end at the first NUL, and the part checked would be shorter than the text
    // given.
    if (url.find('\0') != std::string_view::npos) return std::nullopt;
    CURLU* handle = curl_url();
    if (handle == nullptr) return std::nullopt;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> owner(handle, curl_url_cleanup);
    if (curl_url_set(handle, CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
        char* value = nullptr;
        if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
        std::string out(value);
        curl_free(value);
        return out;
    };
    auto scheme = part(CURLUPART_SCHEME, 0);
    auto host = part(CURLUPART_HOST, 0);
    // With this flag an https URL without a port gives 443, so it compares equal to one that
    // spells the port out.
    auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    UrlParts parts;
    parts.scheme = lower(*scheme);
    parts.host = lower(*host);
    try {
        parts.port = std::stoi(*port);
    } catch (...) {
        return std::nullopt;
    }
    return parts;
}

// Accepts the host itself and its subdomains; both arguments must be lower-case. For allowed
// "site.test" (9 characters), "api.site.test" (13) ends with it and has a dot at index 3, so it
// passes; "mysite.test" (11) has "y" at index 1 and is refused.
bool host_in_scope(std::string_view host, std::string_view allowed) {
    if (host == allowed) return true;
    return host.size() > allowed.size() + 1 && host.substr(host.size() - allowed.size()) == allowed &&
           host[host.size() - allowed.size() - 1] == '.';
}

// What the libcurl callbacks of one hop share. It lives on the stack of perform_once, so nothing
// may keep a pointer to it after the transfer; `request` and `cancelled` are borrowed.
struct Transfer {
    std::string body;
    HeaderList headers;
    std::string status_text;
    bool too_large = false;
    const std::atomic<bool>* cancelled = nullptr;
    std::size_t max_body_bytes = kMaxBodyBytes;
    const WebRequest* request = nullptr;
    CURL* curl = nullptr;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (t->body.size() + n > t->max_body_bytes) {
        // Returning fewer bytes than received makes libcurl abort; the flag lets perform_once
        // report the size and not a general write error.
        t->too_large = true;
        return 0;
    }
    t->body.append(data, n);
    if (t->request->on_body_chunk) {
        long status = 0;
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
        // The body of a 3xx answer is stored but not announced, so a listener sees no pieces of a
        // redirect page.
        if (status < 300 || status >= 400) {
            curl_off_t length = -1;
            curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            t->request->on_body_chunk(static_cast<std::int64_t>(length), n);
        }
    }
    return n;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// libcurl calls this once per header line, line ending included. Repeated names stay separate
// entries in order of arrival, and the blank line that ends the headers has no colon and is
// skipped.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    if (line.substr(0, 5) == "HTTP/") {
        // A new response (after a 100 Continue or a proxy's CONNECT): only the last one counts.
        // "HTTP/1.1 200 OK": the reason phrase after the code (HTTP/2 has none).
        t->headers.clear();
        t->status_text.clear();
        auto code = line.find(' ');
        // For "HTTP/1.1 200 OK" the spaces are at 8 and 12, so the text after 12 is the phrase.
        // With no second space the status text stays empty.
        auto reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
        if (reason != std::string_view::npos) t->status_text = std::string(trim(line.substr(reason + 1)));
        return n;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        t->headers.emplace_back(lower(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    }
    return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    // A non-zero value makes libcurl abort. It calls this regularly even when no data arrives, so
    // a stalled request can be cancelled too.
    return t->cancelled != nullptr && t->cancelled->load() ? 1 : 0;
}

struct Hop {
    WebResponse response;
    std::string redirect_url;
};

Result<Hop> perform_once(const WebRequest& request, const WebRequestPolicy& policy, const std::atomic<bool>* cancelled) {
    init_curl_once();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return fail(std::string("could not start a web request"));
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> owner(curl, curl_easy_cleanup);
    Transfer t;
    t.cancelled = cancelled;
    t.request = &request;
    t.curl = curl;
    if (request.max_body_bytes > 0) t.max_body_bytes = request.max_body_bytes;

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // Belt and braces beside check_web_request_url: libcurl itself speaks nothing but https and
    // never follows a redirect on its own.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!policy.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, policy.ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, request.proxy.c_str());  // "" also turns off the environment's
    if (request.connect_timeout_ms > 0) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.connect_timeout_ms);
    // An empty string asks for every encoding libcurl was built with and has it decode the body,
    // so max_body_bytes limits the decoded size.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");

    if (request.method == "HEAD") {
        // Without this libcurl would wait for a body that a HEAD answer does not have; a body set
        // in the request is not sent.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET" || !request.body.empty()) {
        // A GET reaches this branch only with a body. libcurl does not copy POSTFIELDS, so
        // request.body must stay unchanged until the transfer is over; the explicit size lets the
        // body contain NUL bytes.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    }

    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) {
        headers = curl_slist_append(headers, fmt::format("{}: {}", name, value).c_str());
    }
    // libcurl would add "Expect: 100-continue" to larger bodies and wait for it.
    headers = curl_slist_append(headers, "Expect:");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers_owner(headers, curl_slist_free_all);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    // Progress calls are off by default, and on_progress, hence cancelling during a transfer,
    // depends on them.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    CURLcode rc = curl_easy_perform(curl);
    // A cancel and an oversized body also surface as an error code in rc, so both are tested
    // before it to give their own message. A cancel that arrives after the last byte still
    // discards the response.
    if (cancelled != nullptr && cancelled->load()) return fail(std::string(kRequestCancelledText));
    if (t.too_large) return fail(fmt::format("the response of {} is larger than {} bytes", request.url, t.max_body_bytes));
    if (rc != CURLE_OK) return fail(fmt::format("request to {} failed: {}", request.url, curl_easy_strerror(rc)));

    Hop hop;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    hop.response.status = static_cast<int>(status);
    hop.response.status_text = std::move(t.status_text);
    hop.response.url = request.url;
    hop.response.headers = std::move(t.headers);
    hop.response.body = std::move(t.body);
    char* redirect = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect != nullptr) {
        // This is the absolute URL libcurl would have gone to; the text belongs to the handle, so
        // it is copied before `owner` frees that.
        hop.redirect_url = redirect;
    }
    return hop;
}

}  // namespace

// An empty, unreadable or non-https service URL gives a policy without a host, and
// check_web_request_url refuses every URL under such a policy.
WebRequestPolicy WebRequestPolicy::for_service(std::string_view service_url) {
    WebRequestPolicy policy;
    if (service_url.empty()) return policy;
    auto parts = parse_url(service_url);
    if (!parts || parts->scheme != "https" || parts->host.empty()) return policy;
    policy.host = parts->host;
    policy.port = parts->port;
    return policy;
}

std::string refused_url_text(std::string_view url) {
    return fmt::format("url not allowed on the configured scope: {}", json::repair_utf8(url));
}

// The port must equal the service's, while the host may be a subdomain; a URL that cannot be
// parsed gets the same refusal as one out of scope.
Status check_web_request_url(std::string_view url, const WebRequestPolicy& policy) {
    if (policy.host.empty()) return fail(refused_url_text(url));
    auto parts = parse_url(url);
    if (!parts || parts->scheme != "https" || parts->port != policy.port || !host_in_scope(parts->host, policy.host)) {
        return fail(refused_url_text(url));
    }
    return {};
}

// Blocks the calling thread until the request ends; `cancelled` may be set from another thread.
// With max_redirections 2 up to three requests are sent, and a third redirect answer is returned
// as it is, not as an error.
Result<WebResponse> perform_web_request(const WebRequest& request, const WebRequestPolicy& policy,
                                        const std::atomic<bool>* cancelled) {
    WebRequest hop_request = request;
    int redirections_left = std::clamp(request.max_redirections, 0, kMaxRedirectionsCap);
    for (;;) {
        // Has to stay inside the loop: the target of a redirect comes from the server and must
        // pass before it is contacted.
        DELVA_TRY_VOID(check_web_request_url(hop_request.url, policy));
        if (cancelled != nullptr && cancelled->load()) return fail(std::string(kRequestCancelledText));
        DELVA_TRY(Hop hop, perform_once(hop_request, policy, cancelled));
        int status = hop.response.status;
        bool redirect = (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
                        !hop.redirect_url.empty();
        if (!redirect || redirections_left == 0) return std::move(hop.response);
        --redirections_left;
        // As browsers do: 303, and 301/302 after a POST, go on as a GET without the body.
        if (status == 303 ? hop_request.method != "HEAD" : (status != 307 && status != 308 && hop_request.method == "POST")) {
            // A HEAD stays a HEAD, 307 and 308 repeat method and body, and so does a PUT answered
            // with 301 or 302.
            hop_request.method = "GET";
            hop_request.body.clear();
        }
        hop_request.url = hop.redirect_url;
    }
}

// --- Base64 -----------------------------------------------------------------------------------

namespace {
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

// Three bytes make four characters, padded with "=" at the end: "Man" gives "TWFu", "Ma" gives
// "TWE=", "M" gives "TQ==".
std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        auto n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) |
                 std::uint8_t(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(n >> shift) & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (rest == 2) n |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Reads strictly: the length must be a multiple of four, line breaks and blanks are refused, and
// empty text gives an empty string. "TQ==" has pad 2 and n 0x4d0000, so the first byte "M" alone
// is written.
std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t n = 0;
        int pad = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            char c = text[i + j];
            std::uint32_t v = 0;
            // "=" counts as padding only in the last two places of the last group; elsewhere it is
            // looked up in the alphabet and not found.
            if (c == '=' && i + 4 == text.size() && j >= 2) {
                ++pad;
            } else {
                if (pad > 0) return std::nullopt;
                auto pos = kAlphabet.find(c);
                if (pos == std::string_view::npos) return std::nullopt;
                v = static_cast<std::uint32_t>(pos);
            }
            n = (n << 6) | v;
        }
        out += static_cast<char>((n >> 16) & 0xff);
        if (pad < 2) out += static_cast<char>((n >> 8) & 0xff);
        if (pad < 1) out += static_cast<char>(n & 0xff);
    }
    return out;
}

// --- The page's plug-in -------------------------------------------------------------------------

namespace {

// One fetch from its registration until its body is read, its transfer fails or it is cancelled.
// The registry's mutex guards `sent` and `body`; `cancelled` is atomic because the transfer reads
// it without the lock. `request` is not changed after registration.
struct PendingRequest {
    WebRequest request;
    std::atomic<bool> cancelled{false};
    bool sent = false;
    std::optional<std::string> body;  // once the response arrived
};

// Ids are handed out upwards from 1, so an old id does not come to mean another request.
struct Registry {
    std::mutex mutex;
    std::uint64_t next_id = 1;
    std::map<std::uint64_t, std::shared_ptr<PendingRequest>> requests;
};

Result<std::uint64_t> read_rid(const CallArgs& args) {
    DELVA_TRY(const json::Value* v, args.present("rid"));
    if (v == nullptr) return fail(args.missing("rid"));
    // Ids start at 1, so zero and negative numbers are refused before the cast to unsigned, where
    // -1 would become a huge id.
    if (v->type() != json::Value::Type::Int || v->as_int() <= 0) return fail(args.expected("rid", "a request id"));
    return static_cast<std::uint64_t>(v->as_int());
}

// Builds a request from the page's arguments and stops at the first wrong one. Absent optional
// ones leave the defaults of WebRequest. The scope is not checked here; the "fetch" branch does
// that.
Result<WebRequest> read_request(const CallArgs& args) {
    WebRequest r;
    auto text = [&](std::string_view key, std::string& out) -> Status {
        DELVA_TRY(const json::Value* v, args.present(key));
        if (v == nullptr) return {};
        if (!v->is_string()) return fail(args.expected(key, "a string"));
        out = v->as_string();
        return {};
    };
    DELVA_TRY(const json::Value* url, args.present("url"));
    if (url == nullptr) return fail(args.missing("url"));
    DELVA_TRY_VOID(text("url", r.url));
    DELVA_TRY_VOID(text("method", r.method));
    // The page may write "post"; the set below and the comparisons in perform_once know upper-case
    // names only.
    r.method = [&] {
        std::string m = r.method;
        std::transform(m.begin(), m.end(), m.begin(), [](unsigned char c) { return std::toupper(c); });
        return m;
    }();
    static const std::set<std::string, std::less<>> methods = {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};
    if (!methods.count(r.method)) return fail(args.expected("method", "an HTTP method"));
    DELVA_TRY_VOID(text("proxy", r.proxy));

    DELVA_TRY(const json::Value* headers, args.present("headers"));
    if (headers != nullptr) {
        if (!headers->is_array()) return fail(args.expected("headers", "a list of [name, value] pairs"));
        for (const auto& pair : headers->as_array()) {
            if (!pair.is_array() || pair.as_array().size() != 2 || !pair.as_array()[0].is_string() ||
                !pair.as_array()[1].is_string()) {
                return fail(args.expected("headers", "a list of [name, value] pairs"));
            }
            const std::string& name = pair.as_array()[0].as_string();
            const std::string& value = pair.as_array()[1].as_string();
            // A line break would smuggle a header of the page's own making into the request.
            bool bad_name = name.empty() || name.find_first_of(":\r\n\0 \t"sv) != std::string::npos;
            // The sv suffix keeps the NUL in the set of characters: a plain C string would end
            // there, and the NUL and whatever follows it would not be looked for.
            if (bad_name || value.find_first_of("\r\n\0"sv) != std::string::npos) {
                return fail(args.expected("headers", "header names and values without line breaks"));
            }
            r.headers.emplace_back(name, value);
        }
    }
    DELVA_TRY(const json::Value* body, args.present("body"));
    if (body != nullptr) {
        if (!body->is_string()) return fail(args.expected("body", "Base64 text"));
        auto bytes = base64_decode(body->as_string());
        if (!bytes) return fail(args.expected("body", "Base64 text"));
        r.body = std::move(*bytes);
    }
    // An absent number gives none and keeps the default. The two limits, 1000 and 3600000, keep
    // the casts below within int and long.
    auto number = [&](std::string_view key, std::int64_t max) -> Result<std::optional<std::int64_t>> {
        DELVA_TRY(const json::Value* v, args.present(key));
        if (v == nullptr) return std::optional<std::int64_t>();
        if (v->type() != json::Value::Type::Int || v->as_int() < 0 || v->as_int() > max) {
            return fail(args.expected(key, "a non-negative integer"));
        }
        return std::optional<std::int64_t>(v->as_int());
    };
    DELVA_TRY(auto redirections, number("maxRedirections", 1000));
    if (redirections) r.max_redirections = static_cast<int>(*redirections);
    DELVA_TRY(auto timeout, number("connectTimeout", 3600000));
    if (timeout) r.connect_timeout_ms = static_cast<long>(*timeout);
    return r;
}

// A list of pairs, not an object, so that a repeated header such as set-cookie keeps each of its
// values.
json::Value pairs_json(const HeaderList& headers) {
    json::Value::ArrayStorage out;
    for (const auto& [name, value] : headers) {
        out.push_back(json::Value::array({json::Value::string(json::repair_utf8(name)),
                                          json::Value::string(json::repair_utf8(value))}));
    }
    return json::Value::array(std::move(out));
}

std::string quoted(std::string_view s) {
    std::string out;
    json::append_quoted(out, s);
    return out;
}

}  // namespace

// `host` is captured by reference and must outlive the handler and its tasks, while registry and
// policy are shared with them. The handler returns true for each command it knows, failures
// included, and false for others.
PluginHandler make_web_request_plugin(Host& host, WebRequestPolicy policy) {
    auto registry = std::make_shared<Registry>();
    auto shared_policy = std::make_shared<const WebRequestPolicy>(std::move(policy));
    return [&host, registry, shared_policy](Invocation& inv) -> bool {
        std::string_view command = inv.command;
        if (auto bar = command.find('|'); bar != std::string_view::npos) command = command.substr(bar + 1);
        Resolver resolver = inv.resolver;
        auto failure = [&](const std::string& text) {
            resolver.resolve(CallReply::failure_text(text));
            return true;
        };
        auto find = [&](std::uint64_t rid) -> std::shared_ptr<PendingRequest> {
            std::lock_guard lock(registry->mutex);
            auto it = registry->requests.find(rid);
            return it == registry->requests.end() ? nullptr : it->second;
        };
        auto forget = [&](std::uint64_t rid) {
            std::lock_guard lock(registry->mutex);
            registry->requests.erase(rid);
        };
        auto unknown_rid = [&](std::uint64_t rid) { return failure(fmt::format("no web request with id {}", rid)); };

        if (command == "fetch") {
            auto request = read_request(CallArgs(inv));
            if (!request) return failure(request.error());
            // Refused at once, so the page learns it before anything is sent.
            if (auto allowed = check_web_request_url(request->url, *shared_policy); !allowed) return failure(allowed.error());
            auto pending = std::make_shared<PendingRequest>();
            pending->request = std::move(*request);
            std::uint64_t rid = 0;
            {
                std::lock_guard lock(registry->mutex);
                rid = registry->next_id++;
                registry->requests.emplace(rid, std::move(pending));
            }
            resolver.resolve(CallReply::success(std::to_string(rid)));
            return true;
        }
        if (command == "fetch_send") {
            auto rid = read_rid(CallArgs(inv));
            if (!rid) return failure(rid.error());
            auto pending = find(*rid);
            if (!pending) return unknown_rid(*rid);
            {
                std::lock_guard lock(registry->mutex);
                // Tested and set under one lock, so of two sends for one id only the first starts
                // a transfer.
                if (pending->sent) return failure(fmt::format("web request {} was already sent", *rid));
                pending->sent = true;
            }
            host.spawn([registry, shared_policy, pending, rid = *rid, resolver]() mutable {
                auto response = perform_web_request(pending->request, *shared_policy, &pending->cancelled);
                if (!response) {
                    {
                        // A failed or cancelled transfer leaves the registry here, and a later
                        // read of its id finds nothing. The inner block releases the lock before
                        // the reply goes out.
                        std::lock_guard lock(registry->mutex);
                        registry->requests.erase(rid);
                    }
                    resolver.resolve(CallReply::failure_text(response.error()));
                    return;
                }
                {
                    std::lock_guard lock(registry->mutex);
                    // Stored before the reply goes out, so a page that reacts to it by reading the
                    // body finds it.
                    pending->body = std::move(response->body);
                }
                json::Value::ObjectStorage out;
                out.push_back({"status", json::Value::integer(response->status), {}});
                out.push_back({"statusText", json::Value::string(json::repair_utf8(response->status_text)), {}});
                out.push_back({"url", json::Value::string(json::repair_utf8(response->url)), {}});
                out.push_back({"headers", pairs_json(response->headers), {}});
                out.push_back({"rid", json::Value::integer(static_cast<std::int64_t>(rid)), {}});
                resolver.resolve(CallReply::success(json::write_compact(json::Value::object(std::move(out)))));
            });
            return true;
        }
        if (command == "fetch_read_body") {
            auto rid = read_rid(CallArgs(inv));
            if (!rid) return failure(rid.error());
            auto pending = find(*rid);
            if (!pending) return unknown_rid(*rid);
            std::optional<std::string> body;
            {
                // Taken, not copied, and the request forgotten in the same step.
                std::lock_guard lock(registry->mutex);
                if (pending->body) {
                    body = std::move(pending->body);
                    // A moved-from optional still has a value; the reset makes a second reader
                    // that already holds this entry see none.
                    pending->body.reset();
                    registry->requests.erase(*rid);
                }
            }
            if (!body) return failure(fmt::format("web request {} has no response yet", *rid));
            resolver.resolve(CallReply::success(quoted(base64_encode(*body))));
            return true;
        }
        if (command == "fetch_cancel" || command == "fetch_cancel_body") {
            auto rid = read_rid(CallArgs(inv));
            if (!rid) return failure(rid.error());
            // A running transfer notices the flag at its next progress call. Cancelling an unknown
            // id is no error and also answers null.
            if (auto pending = find(*rid)) {
                pending->cancelled = true;
                bool done;
                {
                    std::lock_guard lock(registry->mutex);
                    // No worker will remove a request not yet sent, or one whose body is waiting
                    // unread, so these are erased here.
                    done = !pending->sent || pending->body.has_value();
                }
                // A request in flight is forgotten by its worker once the transfer stops.
                if (done) forget(*rid);
            }
            resolver.resolve(CallReply::success("null"));
            return true;
        }
        return false;
    };
}

}  // namespace delva::host

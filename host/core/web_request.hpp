#pragma once

// Web requests made natively for the front end (the usage statistics). They may reach only the
// maker's service: https, its host or a subdomain of it, its port; every redirect is checked
// against the same rule before it is followed. A build without a service address refuses
// every request.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/core/host.hpp"
#include "util/result.hpp"

namespace delva::host {

struct WebRequestPolicy {
    std::string host;  // lower case; empty: nothing is allowed
    int port = 443;
    // Certificate file to trust instead of the system's (tests with a loopback server).
    std::string ca_file;

    // The policy for a service base URL such as "https://api.example.com/api/delva/v1";
    // anything but an https URL with a host gives the policy that refuses everything.
    static WebRequestPolicy for_service(std::string_view service_url);
};

// The text with which a request outside the policy is refused.
std::string refused_url_text(std::string_view url);
inline constexpr std::string_view kRequestCancelledText = "Request cancelled";

// Whether `url` may be requested: https, the policy's host or one of its subdomains, and its
// port. Fails with refused_url_text otherwise.
Status check_web_request_url(std::string_view url, const WebRequestPolicy& policy);

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct WebRequest {
    std::string method = "GET";
    std::string url;
    HeaderList headers;
    std::string body;
    int max_redirections = 20;
    long connect_timeout_ms = 0;  // 0: libcurl's default
    std::string proxy;            // empty: none (the environment's proxy variables are ignored)
    // Larger bodies are refused; 0: the limit for the service's small answers (32 MiB).
    std::size_t max_body_bytes = 0;
    // Sees each piece of the last answer's body as it arrives (not those of redirects), with
    // the length the server announced (-1 when it announced none).
    std::function<void(std::int64_t content_length, std::size_t chunk)> on_body_chunk;
};

struct WebResponse {
    int status = 0;
    std::string status_text;
    std::string url;  // after the redirects that were followed
    HeaderList headers;
    std::string body;
};

// Carries out the request on the calling thread (it blocks). `cancelled` is polled while the
// transfer runs; once set, the request fails with kRequestCancelledText.
Result<WebResponse> perform_web_request(const WebRequest& request, const WebRequestPolicy& policy,
                                        const std::atomic<bool>* cancelled = nullptr);

// The page's entry, registered as the plug-in "http" (calls "plugin:http|NAME"):
//   fetch {url, method?, headers?: [[name, value]], body?: Base64 text, maxRedirections?,
//          connectTimeout?: milliseconds, proxy?: URL}   -> request id (checked here already)
//   fetch_send {rid}          -> {status, statusText, url, headers: [[name, value]], rid}
//   fetch_read_body {rid}     -> the body as Base64 text (and the request is forgotten)
//   fetch_cancel {rid}, fetch_cancel_body {rid}                       -> null
// fetch_send runs on a worker; a cancelled request fails with "Request cancelled".
PluginHandler make_web_request_plugin(Host& host, WebRequestPolicy policy);

std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace delva::host

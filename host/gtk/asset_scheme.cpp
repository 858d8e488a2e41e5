// The asset scheme "delva://app/": the embedded assets, read in place, and nothing else.

#include "host/gtk/gtk_host_impl.hpp"

#include <libsoup/soup.h>

#include <cstring>

#include "host/core/assets.hpp"

namespace delva::host::gtk {

// Settles a request by checks in a fixed order: host, method, smoke probe, asset. Each outcome
// calls respond once and returns, so a request is never left open or answered twice.
void GtkHost::serve(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    // Copied into strings because the GUri owns the text and is released below. A URI that does
    // not parse leaves both empty and ends in the 404 for a wrong host.
    std::string host = parsed != nullptr && g_uri_get_host(parsed) != nullptr ? g_uri_get_host(parsed) : "";
    std::string path = parsed != nullptr ? g_uri_get_path(parsed) : "";
    if (parsed != nullptr) g_uri_unref(parsed);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (host != "app") {
        respond(request, 404, "Not Found", "text/plain; charset=utf-8", "Not Found");
        return;
    }
    if (method != nullptr && std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
        respond(request, 405, "Method Not Allowed", "text/plain; charset=utf-8", "Method Not Allowed");
        return;
    }
    if (smoke_.enabled && path == kSmokeProbePath) {
        respond(request, 200, "OK", "text/javascript; charset=utf-8", kSmokeProbeSource);
        return;
    }
    const Asset* asset = resolve_asset(path);
    if (asset == nullptr) {
        respond(request, 404, "Not Found", "text/plain; charset=utf-8", "Not Found");
        return;
    }
    respond(request, 200, "OK", asset->mime, asset->data);
}

void GtkHost::respond(WebKitURISchemeRequest* request, guint status, const char* reason, std::string_view mime,
                    std::string_view body) {
    // The stream reads body in place, with no copy and no free function, so the bytes must outlive
    // this call until WebKit has read them; a local string would not do.
    GInputStream* stream = g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, status, reason);
    // "text/plain; charset=utf-8" gives "text/plain"; without a semicolon, find returns npos and
    // the whole text is kept.
    std::string bare(mime.substr(0, mime.find(';')));
    webkit_uri_scheme_response_set_content_type(response, bare.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", std::string(mime).c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Drops only the references created here; WebKit holds its own while it sends the response.
    g_object_unref(response);
    g_object_unref(stream);
}

// The cast is unchecked, so data must be the GtkHost itself.
void GtkHost::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<GtkHost*>(data)->serve(request);
}

}  // namespace delva::host::gtk

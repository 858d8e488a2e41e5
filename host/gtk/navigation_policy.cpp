// What a page may load: its own pages, blank frames and blobs of its own origin; a link the user
// follows out of the app opens in the system's handler, and nothing is downloaded.

#include "host/gtk/gtk_host_impl.hpp"

#include "host/core/opener.hpp"

namespace delva::host::gtk {

bool is_own_page(std::string_view uri) {
    return uri == kOrigin || uri.rfind(std::string(kOrigin) + "/", 0) == 0;
}

namespace {

bool is_allowed_navigation(std::string_view uri) {
    return is_own_page(uri) || uri == "about:blank" || uri == "about:srcdoc" ||
           uri.rfind("blob:" + std::string(kOrigin) + "/", 0) == 0;
}

}  // namespace

std::string page_uri(std::string_view route) {
    std::string uri(kOrigin);
    if (route.empty() || route.front() != '/') uri += '/';
    uri += route;
    return uri;
}

gboolean GtkHost::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // Nothing is downloaded into the web view.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri_c = webkit_uri_request_get_uri(request);
    std::string uri = uri_c != nullptr ? uri_c : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_allowed_navigation(uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    // A link the user followed out of the app opens in the system's handler; a frame or a
    // script that navigates on its own opens nothing.
    bool by_user = webkit_navigation_action_is_user_gesture(action) ||
                   type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (by_user && is_openable_url(uri)) {
        // The system's handler may take a moment to answer: not on the event loop.
        GtkHost* host = w->host;
        host->spawn([host, uri] {
            Status opened = host->open_url(uri);
            if (!opened) log::warn(kTarget, "{}", opened.error());
        });
    } else if (!is_own_page(uri)) {
        log::warn(kTarget, "navigation to {} refused", uri);
    }
    return TRUE;
}

}  // namespace delva::host::gtk

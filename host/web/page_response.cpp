// The page response: the embedded assets with their caching, and a secondary window's globals
// written into its page before the page's own scripts.

#include "host/web/web_host_impl.hpp"

#include "host/core/assets.hpp"


namespace delva::host::web {
void WebHostImpl::handle_asset(const httplib::Request& req, httplib::Response& res) {
    const Asset* asset = resolve_asset(req.path);
    if (!asset) return reply_text(res, 404, "Not found");
    // The one asset that needs a window's token: it carries the build's service keys, which no
    // other local process may read.
    if (asset->path == "/config.json" && !caller(req)) return reply_text(res, 403, "Forbidden: missing or invalid token");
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


}  // namespace delva::host::web

// The test hooks (--test-hooks): scripted dialog answers, the menu, close requests, the open
// windows, the addresses given to the opener and file drops on the main window.

#include "host/core/file_drop.hpp"
#include "host/core/scripted_dialogs.hpp"
#include "host/web/web_host_impl.hpp"


namespace delva::host::web {

// Registers the routes on server_. Their handlers run on the server's threads while the main loop
// works on the same fields, so each one touching those fields copies what it needs under mutex_
// and writes its reply after the lock is released.
void WebHostImpl::install_test_hooks() {
    // Wraps a GET handler so that it runs only for a request carrying a window's token; any
    // window's will do. The handler is captured by value because the registered closure outlives
    // this method.
    auto guarded = [this](auto handler) {
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            if (!caller(req)) return reply_text(res, 403, "Forbidden: missing or invalid token");
            handler(req, res);
        };
    };
    // The same check for routes registered through post(), which has read the whole body by then
    // and passes it as an extra argument.
    auto guarded_post = [this](auto handler) {
        return [this, handler](const httplib::Request& req, const std::string& body, httplib::Response& res) {
            if (!caller(req)) return reply_text(res, 403, "Forbidden: missing or invalid token");
            handler(req, body, res);
        };
    };

    post("/test/dialogs", guarded_post([this](const httplib::Request&, const std::string& body, httplib::Response& res) {
        auto parsed = json::parse(body);
        if (!parsed) return reply_text(res, 400, fmt::format("invalid request body: {}", parsed.error().to_string()));
        // The whole array is converted before the lock is taken, so one bad entry refuses the
        // request and queues nothing.
        auto answers = scripted_dialog_answers(*parsed);
        if (!answers) return reply_text(res, 400, answers.error());
        std::size_t queued = 0;
        {
            std::lock_guard lock(mutex_);
            for (auto& a : *answers) dialog_answers_.push_back(std::move(a));
            // Counts everything still waiting, not just this request's answers: with 2 unused
            // answers and 3 new ones the reply is 5.
            queued = dialog_answers_.size();
        }
        res.set_content(std::to_string(queued), "application/json");
    }));

    server_.Get("/test/dialogs", guarded([this](const httplib::Request&, httplib::Response& res) {
        json::Value::ArrayStorage items;
        {
            std::lock_guard lock(mutex_);
            for (const auto& r : dialog_requests_) items.push_back(dialog_request_json(r));
        }
        res.set_content(json::write_compact(json::Value::array(std::move(items))), "application/json");
    }));

    server_.Get("/test/menu", guarded([this](const httplib::Request&, httplib::Response& res) {
        res.set_content(json::write_compact(menu_to_json(menu())), "application/json");
    }));

    // The pattern takes the rest of the path, so an id may itself contain slashes.
    post(R"(/test/menu/(.+))", guarded_post([this](const httplib::Request& req, const std::string&, httplib::Response& res) {
        std::string id = req.matches[1].str();
        // Kept in a local because item points into it; the model must live until the checks on
        // item are done.
        MenuModel model = menu();
        const MenuItem* item = find_menu_item(model, id);
        if (!item) return reply_text(res, 404, fmt::format("menu item {} not found", id));
        if (!item->enabled) return reply_text(res, 409, fmt::format("menu item {} is disabled", id));
        // The click has to happen on the main thread. The task refers to id by reference, so
        // run_on_main must not return while the task can still run.
        Status s = run_on_main([&]() -> Status {
            menu_clicked(id);
            return {};
        });
        // The task itself has no failing path, so an error here means that run_on_main could not
        // run it.
        if (!s) return reply_text(res, 503, s.error());
        res.set_content("null", "application/json");
    }));

    post(R"(/test/close/(.+))", guarded_post([this](const httplib::Request& req, const std::string&, httplib::Response& res) {
        std::string label = req.matches[1].str();
        Status s = close_window(label);
        // The status is chosen by the loop's state: while it runs, a failure is reported as an
        // unknown window (404), otherwise as a host that is not running (503).
        if (!s) return reply_text(res, loop_running() ? 404 : 503, s.error());
        res.set_content("null", "application/json");
    }));

    // The drag or drop the desktop window sends when a file from the file manager crosses its
    // web view, so that the page's drop path runs as it does there.
    post("/test/drop", guarded_post([this](const httplib::Request&, const std::string& body, httplib::Response& res) {
        // An empty body is read as an empty object, leaving the defaults to
        // file_drop_from_request.
        auto parsed = json::parse(body.empty() ? std::string_view("{}") : std::string_view(body));
        if (!parsed) return reply_text(res, 400, fmt::format("invalid request body: {}", parsed.error().to_string()));
        auto drop = file_drop_from_request(*parsed);
        if (!drop) return reply_text(res, 400, drop.error());
        Status sent = emit_to("main", kFileDropEvent, file_drop_payload(*drop));
        if (!sent) return reply_text(res, loop_running() ? 404 : 503, sent.error());
        res.set_content("null", "application/json");
    }));

    server_.Get("/test/windows", guarded([this](const httplib::Request&, httplib::Response& res) {
        json::Value::ArrayStorage items;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [label, w] : windows_) {
                // A window whose page has gone stays in the map with open false; it is left out
                // here, as in window_labels_impl.
                if (!w.open) continue;
                // The url is a path without host: route "/about" and token T give
                // "/about?token=T". A window still waiting for its page is listed too, with
                // connected false.
                items.push_back(json::Value::object({
                    {"label", json::Value::string(label), {}},
                    {"token", json::Value::string(w.token), {}},
                    {"url", json::Value::string(window_url(w.spec.route, w.token)), {}},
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
            // An address can hold bytes that are not valid UTF-8, which a JSON string may not
            // contain.
            for (const auto& u : opened_) items.push_back(json::Value::string(json::repair_utf8(u)));
        }
        res.set_content(json::write_compact(json::Value::array(std::move(items))), "application/json");
    }));
}


}  // namespace delva::host::web

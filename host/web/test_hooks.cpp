// The test hooks (--test-hooks): scripted dialog answers, the menu, close requests, the open
// windows, the addresses given to the opener and file drops on the main window.

#include "host/core/file_drop.hpp"
#include "host/web/web_host_impl.hpp"


namespace delva::host::web {
namespace {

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

}  // namespace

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

    // The drag or drop the desktop window sends when a file from the file manager crosses its
    // web view, so that the page's drop path runs as it does there.
    post("/test/drop", guarded_post([this](const httplib::Request&, const std::string& body, httplib::Response& res) {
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
                if (!w.open) continue;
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
            for (const auto& u : opened_) items.push_back(str(u));
        }
        res.set_content(json::write_compact(json::Value::array(std::move(items))), "application/json");
    }));
}


}  // namespace delva::host::web

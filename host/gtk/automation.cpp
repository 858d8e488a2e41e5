// The test-automation mode of the desktop backend (--test-automation): WebKit's automation is
// allowed so that a WebDriver session (WebKitWebDriver) drives the main window's own web view,
// the native dialogs take scripted answers instead of asking anyone, and a test can click a
// native menu item by id, which WebDriver cannot reach, and drop files on the main web view as
// a file manager drags them. Nothing of it exists in a normal run:
// the context never allows automation and these host calls are unknown there.

#include <fmt/core.h>

#include <charconv>

#include "host/core/call_args.hpp"
#include "host/core/file_drop.hpp"
#include "host/core/scripted_dialogs.hpp"
#include "host/gtk/gtk_host_impl.hpp"
#include "host/gtk/synthetic_drag.hpp"

namespace delva::host::gtk {
namespace {

// "4.2.0" -> 4, 2, 0; what is missing or not a number counts as 0.
void version_parts(std::string_view text, guint64 (&out)[3]) {
    for (auto& part : out) {
        part = 0;
        std::size_t dot = text.find('.');
        std::string_view piece = text.substr(0, dot);
        std::from_chars(piece.data(), piece.data() + piece.size(), part);
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
}

}  // namespace

void GtkHost::allow_automation() {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
}

void GtkHost::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* host = static_cast<GtkHost*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "delva");
    guint64 v[3];
    version_parts(host->config().app.version, v);
    webkit_application_info_set_version(info, v[0], v[1], v[2]);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), host);
    log::info(kTarget, "automation session started");
}

// The session drives the main window as the user sees it: its web view, not a new one.
WebKitWebView* GtkHost::on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* host = static_cast<GtkHost*>(data);
    Window* main = host->find("main");
    return main != nullptr ? main->view : nullptr;
}

DialogAnswer GtkHost::scripted_dialog(const DialogRequest& request) {
    std::lock_guard lock(scripted_mutex_);
    scripted_requests_.push_back(request);
    if (scripted_answers_.empty()) return DialogAnswer{};
    DialogAnswer a = std::move(scripted_answers_.front());
    scripted_answers_.pop_front();
    return a;
}

bool GtkHost::backend_call_impl(Invocation& inv, std::string_view name) {
    if (!automation_ || inv.window != "main") return false;
    CallArgs args(inv);
    auto answer = [&](Result<std::string> r) {
        inv.resolver.resolve(r ? CallReply::success(std::move(*r)) : CallReply::failure_text(r.error()));
    };
    if (name == "test_dialogs") {
        // {answers: [...]} -> how many answers wait
        auto answers = scripted_dialog_answers(inv.args);
        if (!answers) {
            answer(fail(answers.error()));
            return true;
        }
        std::lock_guard lock(scripted_mutex_);
        for (auto& a : *answers) scripted_answers_.push_back(std::move(a));
        answer(std::to_string(scripted_answers_.size()));
        return true;
    }
    if (name == "test_dialog_requests") {
        // -> every dialog asked for so far, oldest first
        json::Value::ArrayStorage items;
        {
            std::lock_guard lock(scripted_mutex_);
            for (const auto& r : scripted_requests_) items.push_back(dialog_request_json(r));
        }
        answer(json::write_compact(json::Value::array(std::move(items))));
        return true;
    }
    if (name == "test_drop") {
        // {x, y, paths} -> null once the files were dropped on the main web view at (x, y), in
        // device pixels, through the drag path a file manager's drag takes
        auto drop = file_drop_from_request(inv.args);
        if (!drop) {
            answer(fail(drop.error()));
            return true;
        }
        std::string uris;
        for (const std::string& path : drop->paths) uris += file_uri_from_path(path) + "\r\n";
        post_to_main([this, drop = *drop, uris = std::move(uris), resolver = inv.resolver]() mutable {
            Window* main = find("main");
            if (main == nullptr) return resolver.resolve(CallReply::failure_text("the main window went"));
            int scale = gtk_widget_get_scale_factor(GTK_WIDGET(main->view));
            synthetic_file_drag(GTK_WIDGET(main->view), static_cast<int>(drop.x / scale),
                                static_cast<int>(drop.y / scale), std::move(uris),
                                [resolver](const std::string& failure) mutable {
                                    resolver.resolve(failure.empty() ? CallReply::success("null")
                                                                     : CallReply::failure_text(failure));
                                });
        });
        return true;
    }
    if (name == "test_menu") {
        answer(json::write_compact(menu_to_json(menu())));
        return true;
    }
    if (name == "test_menu_click") {
        // {id} -> null, as a click on the native menu item would
        auto id = args.string("id");
        if (!id) {
            answer(fail(id.error()));
            return true;
        }
        MenuModel model = menu();
        const MenuItem* item = find_menu_item(model, *id);
        if (item == nullptr) {
            answer(fail(fmt::format("menu item {} not found", *id)));
        } else if (!item->enabled) {
            answer(fail(fmt::format("menu item {} is disabled", *id)));
        } else {
            // Answered first, clicked after: the click's effects reach the page as events.
            answer(std::string("null"));
            post_to_main([this, item_id = *id] { menu_clicked(item_id); });
        }
        return true;
    }
    return false;
}

}  // namespace delva::host::gtk

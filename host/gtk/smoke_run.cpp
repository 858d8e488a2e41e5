// The smoke run (DELVA_SMOKE=1): the check script in the main page, then a secondary window
// opened through the Host's public calls, and one report line on standard output.

#include "host/gtk/gtk_host_impl.hpp"

namespace delva::host::gtk {

// Starts the chain: on_smoke_done receives the script's result and hands it to check_shell, which
// leads to check_drop and finish_smoke. A failure on the way jumps to finish_smoke.
void GtkHost::start_smoke(Window& w) {
    smoke_started_ = true;
    std::string function = smoke_check_function(smoke_module_path());
    // The text is run as the body of an async function, so it may use await and return;
    // on_smoke_done is called once its promise settles.
    webkit_web_view_call_async_javascript_function(w.view, function.c_str(), static_cast<gssize>(function.size()),
                                                   nullptr, nullptr, nullptr, nullptr, on_smoke_done, this);
    // Sent after the check has registered its listener: scripts reach the page in order.
    Status sent = emit_to(w.label, kSmokeEvent, kSmokeEventPayload);
    if (!sent) log::error(kTarget, "smoke event not sent: {}", sent.error());
}

// Gives the verdict, prints the report line and ends the process. page_report must already be JSON
// text, as it is put into the line unquoted.
void GtkHost::finish_smoke(bool ok, const std::string& page_report) {
    // The timeout and the chain of checks can both get here; the first to arrive decides and the
    // later one is ignored.
    if (smoke_finished_) return;
    smoke_finished_ = true;
    // Zero means no timer is pending: on_smoke_timeout clears the id before calling, since its
    // source goes away by its own return value.
    if (smoke_timer_ != 0) {
        g_source_remove(smoke_timer_);
        smoke_timer_ = 0;
    }
    json::Value::ObjectStorage native;
    // Without a main window these members are left out of the report; that alone does not change
    // the verdict.
    if (Window* w = find("main")) {
        gint width = 0;
        gint height = 0;
        gtk_window_get_size(w->window, &width, &height);
        native.push_back({"window", json::Value::string(w->label)});
        native.push_back({"width", json::Value::integer(width)});
        native.push_back({"height", json::Value::integer(height)});
        native.push_back({"menus", json::Value::integer(static_cast<std::int64_t>(w->menu->top_level_count()))});
    }
    // A secondary window as the window shell makes them: hidden until its page shows it,
    // fixed in size, without the menu bar.
    WindowSpec probe = secondary_window_spec("about", "/about", 340, 350);
    if (open_window(probe)) {
        Window* sw = find(probe.label);
        bool visible = gtk_widget_get_visible(GTK_WIDGET(sw->window));
        // A bar without a parent was never put into the window, which is what is wanted here.
        bool menu_bar = gtk_widget_get_parent(sw->menu->widget()) != nullptr;
        bool resizable = gtk_window_get_resizable(sw->window);
        native.push_back({"secondary", json::Value::object({{"visible", json::Value::boolean(visible), {}},
                                                              {"menuBar", json::Value::boolean(menu_bar), {}},
                                                              {"resizable", json::Value::boolean(resizable), {}}})});
        // One of the three being true is enough to turn a run that had passed into a failure.
        if (visible || menu_bar || resizable) ok = false;
        (void)destroy_window(probe.label);
    } else {
        native.push_back({"secondary", json::Value::string("not opened")});
        ok = false;
    }
    // Doubled braces are literal ones for fmt, so the line reads DELVA_SMOKE PASS
    // {"page":{...},"native":{...}}. The word and the exit code both come from ok.
    std::string line = fmt::format("DELVA_SMOKE {} {{\"page\":{},\"native\":{}}}\n", ok ? "PASS" : "FAIL",
                                   page_report.empty() ? "null" : page_report,
                                   json::write_compact(json::Value::object(std::move(native))));
    std::fputs(line.c_str(), stdout);
    // Standard output is buffered when it goes to a pipe or a file, so the line is pushed out
    // before the process exits.
    std::fflush(stdout);
    int code = ok ? 0 : 1;
    if (smoke_.screenshot.empty()) {
        exit_impl(code);
        return;
    }
    // Let the page paint what the check left on it before the screen is taken.
    smoke_exit_code_ = code;
    // The timer carries only the host, so the exit code waits in a member until
    // on_smoke_screenshot uses it.
    g_timeout_add(800, on_smoke_screenshot, this);
}

void GtkHost::on_smoke_done(GObject* object, GAsyncResult* result, gpointer data) {
    auto* host = static_cast<GtkHost*>(data);
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &error);
    // No value means the script threw, its promise was rejected or the call itself failed. The
    // message is quoted to make the report a JSON string.
    if (value == nullptr) {
        std::string report;
        json::append_quoted(report, std::string("the check script failed: ") +
                                        (error != nullptr ? error->message : "no result"));
        if (error != nullptr) g_error_free(error);
        host->finish_smoke(false, report);
        return;
    }
    gchar* raw = jsc_value_to_string(value);
    std::string text = raw != nullptr ? raw : "";
    g_free(raw);
    g_object_unref(value);
    auto parsed = json::parse(text);
    bool ok = false;
    if (parsed && parsed->is_object()) {
        const json::Value* flag = parsed->find("ok");
        // A missing "ok", or one that is not a boolean, counts as a failure.
        ok = flag != nullptr && flag->is_bool() && flag->as_bool();
    } else {
        // An answer that is not a JSON object is kept as a quoted string, so the report line stays
        // valid JSON.
        std::string quoted;
        json::append_quoted(quoted, text);
        text = quoted;
    }
    host->check_shell(ok, text);
}

// Set off when the run takes too long; finish_smoke also covers a check still under way, whose
// later result is then ignored.
gboolean GtkHost::on_smoke_timeout(gpointer data) {
    auto* host = static_cast<GtkHost*>(data);
    host->smoke_timer_ = 0;
    host->finish_smoke(false, "\"timed out waiting for the main page\"");
    return G_SOURCE_REMOVE;
}

gboolean GtkHost::on_smoke_screenshot(gpointer data) {
    auto* host = static_cast<GtkHost*>(data);
    // A screenshot that cannot be saved is only logged: the exit code was settled with the report
    // line.
    if (!save_screenshot(host->smoke_.screenshot)) {
        log::error(kTarget, "screenshot {} not saved", host->smoke_.screenshot);
    }
    host->exit_impl(host->smoke_exit_code_);
    return G_SOURCE_REMOVE;
}

}  // namespace delva::host::gtk

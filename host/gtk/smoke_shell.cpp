// The smoke run's second part, once the page check passed: what the window shell needs of the
// desktop. Synthetic key presses go to the main web view as the keyboard would send them
// (Ctrl+1, a shortcut of an enabled item, must reach the page only as its menu id; Ctrl+Z,
// the shortcut of the disabled Undo, must reach the page as a key), and the notices window
// is opened from the menu, read and closed.

#include "host/gtk/gtk_host_impl.hpp"

namespace delva::host::gtk {
namespace {

constexpr int kPollMs = 100;
// One allowance for both polling stages, since they count in the same member: if the keys and the
// notices window take 30 polls, 70 remain for the closing. In all about 100 * 100 ms = 10 seconds,
// plus the time the scripts take.
constexpr int kPolls = 100;

// The key listener runs in the capture phase, so it notes a key before handlers deeper in the page
// can stop it.
constexpr std::string_view kListen = R"JS(
window.__delvaSmokeShell = { actions: [], keys: [] };
window.__DELVA_HOST__.listen("menu-action", (id) => window.__delvaSmokeShell.actions.push(id));
document.addEventListener("keydown", (e) => { if (e.ctrlKey) window.__delvaSmokeShell.keys.push(e.key); }, true);
)JS";
constexpr std::string_view kSeen = "JSON.stringify(window.__delvaSmokeShell)";
// The names in the table rows marked "Debian", as a JSON list in string form.
constexpr std::string_view kNoticesRows =
    R"JS(JSON.stringify(Array.from(document.querySelectorAll('tr[data-ecosystem="Debian"]'), (r) => r.dataset.name)))JS";

// A key press as the keyboard sends it: the key's hardware code, Ctrl held.
void press_with_ctrl(WebKitWebView* view, guint keyval) {
    GtkWidget* widget = GTK_WIDGET(view);
    GdkWindow* window = gtk_widget_get_window(widget);
    // A widget not yet realized has no GdkWindow; no key is sent then, and the polling that waits
    // for it times out.
    if (window == nullptr) return;
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // gdk_event_free releases the event's window, so the event needs a reference of its own.
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = GDK_CONTROL_MASK;
    event->key.keyval = keyval;
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    // The first key that yields this keyval in the current keymap is used. When there is none, the
    // hardware code stays 0 and the event is sent with its keyval alone.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_window_get_display(window)), keyval, &keys,
                                          &n) &&
        n > 0) {
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        event->key.group = static_cast<guint8>(keys[0].group);
    }
    g_free(keys);
    // An event made by hand names no device; it is given the seat's keyboard, as a real press
    // would have.
    if (GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window))) {
        gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
    }
    // Delivered to the view at once, without passing through the event queue.
    gtk_widget_event(widget, event);
    gdk_event_free(event);
}

// Accepts what find() returns, null included, so callers need not test for a missing member. Only
// strings match: the list [1] does not contain "1".
bool contains(const json::Value* list, std::string_view item) {
    if (list == nullptr || !list->is_array()) return false;
    for (const auto& v : list->as_array()) {
        if (v.is_string() && v.as_string() == item) return true;
    }
    return false;
}

}  // namespace

namespace {

// What a script's callback needs, held on the heap while the script runs. next is a plain function
// pointer, so lambdas given to it capture nothing and keep their state in the host.
struct Evaluation {
    GtkHost* host;
    void (*next)(GtkHost*, std::string);
};

void on_evaluated(GObject* object, GAsyncResult* result, gpointer data) {
    // Takes back the object that evaluate() allocated, and frees it after next has returned.
    std::unique_ptr<Evaluation> evaluation(static_cast<Evaluation*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
    std::string text;
    // A result that is not a string, or a script that threw, gives empty text.
    if (value != nullptr && jsc_value_is_string(value)) {
        gchar* raw = jsc_value_to_string(value);
        text = raw != nullptr ? raw : "";
        g_free(raw);
    }
    if (value != nullptr) g_object_unref(value);
    if (error != nullptr) g_error_free(error);
    // Called after a failed script too, so the chain of checks goes on and its own parsing or poll
    // limit deals with the empty text.
    evaluation->next(evaluation->host, std::move(text));
}

}  // namespace

// Returns at once; next runs later from the main loop. The length is passed because a string_view
// need not end in a zero byte.
void evaluate(GtkHost* host, WebKitWebView* view, std::string_view script, void (*next)(GtkHost*, std::string)) {
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, on_evaluated, new Evaluation{host, next});
}

// Begins the second part with the page's report. If the page check failed or the main window is
// gone, the run ends here with that report.
void GtkHost::check_shell(bool ok, std::string page_report) {
    Window* main = find("main");
    if (!ok || main == nullptr) {
        finish_smoke(ok, page_report);
        return;
    }
    smoke_shell_ = {};
    smoke_shell_.page_report = std::move(page_report);
    // The keys are pressed only once the listeners are in place, or the page could receive them
    // unrecorded.
    evaluate(this, main->view, kListen, [](GtkHost* host, std::string) {
        Window* w = host->find("main");
        if (w == nullptr) return host->finish_shell_check("the main window went");
        gtk_widget_grab_focus(GTK_WIDGET(w->view));
        press_with_ctrl(w->view, GDK_KEY_1);
        press_with_ctrl(w->view, GDK_KEY_z);
        // Takes the path of a chosen menu item; on_shell_poll then waits for the "notices" window
        // this should open.
        host->menu_clicked("third_party");
        g_timeout_add(kPollMs, on_shell_poll, host);
    });
}

// One round of waiting: asks the page what it has recorded and ends its timer. The callback sets a
// new one until both key presses have shown their effect and the notices window has loaded.
gboolean GtkHost::on_shell_poll(gpointer data) {
    auto* host = static_cast<GtkHost*>(data);
    if (++host->smoke_shell_.polls > kPolls) {
        // The page's last answer goes into the message, to show which of the awaited entries was
        // lacking.
        host->finish_shell_check("timed out: " + host->smoke_shell_.seen);
        return G_SOURCE_REMOVE;
    }
    Window* w = host->find("main");
    if (w == nullptr) {
        host->finish_shell_check("the main window went");
        return G_SOURCE_REMOVE;
    }
    evaluate(host, w->view, kSeen, [](GtkHost* host, std::string seen) {
        host->smoke_shell_.seen = seen;
        auto parsed = json::parse(seen);
        // "go_load" is the menu id expected from Ctrl+1, and "z" the key expected from Ctrl+Z. An
        // unreadable answer counts as not done and is asked for again.
        bool keys_done = parsed && parsed->is_object() && contains(parsed->find("actions"), "go_load") &&
                         contains(parsed->find("keys"), "z");
        Window* notices = host->find("notices");
        if (!keys_done || notices == nullptr || !notices->loaded) {
            g_timeout_add(kPollMs, on_shell_poll, host);
            return;
        }
        // Judged only now because an absence proves nothing early on: Ctrl+1 was pressed before
        // Ctrl+Z, so with "z" recorded a leaked "1" should be there as well.
        host->smoke_shell_.keys_ok = !contains(parsed->find("keys"), "1");  // Ctrl+1 was kept from the page
        host->smoke_shell_.notices_visible = gtk_widget_get_visible(GTK_WIDGET(notices->window));
        // The rows are read before the window is closed, as its page goes with it.
        evaluate(host, notices->view, kNoticesRows, [](GtkHost* host, std::string rows) {
            host->smoke_shell_.notices_rows = rows;
            (void)host->close_window("notices");
            g_timeout_add(kPollMs, on_notices_closed_poll, host);
        });
    });
    return G_SOURCE_REMOVE;
}

// Unlike on_shell_poll it needs no answer from a page, so the same timer repeats through
// G_SOURCE_CONTINUE until the window is no longer found.
gboolean GtkHost::on_notices_closed_poll(gpointer data) {
    auto* host = static_cast<GtkHost*>(data);
    if (host->find("notices") == nullptr) {
        host->finish_shell_check("");
        return G_SOURCE_REMOVE;
    }
    if (++host->smoke_shell_.polls > kPolls) {
        host->finish_shell_check("the notices window did not close");
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

// Ends the second part on success and failure alike. What was not reached keeps its initial value,
// so a partial run still yields a full report.
void GtkHost::finish_shell_check(const std::string& failure) {
    // Text that is empty or does not parse becomes null in the report.
    auto rows = json::parse(smoke_shell_.notices_rows.empty() ? "null" : smoke_shell_.notices_rows);
    auto seen = json::parse(smoke_shell_.seen.empty() ? "null" : smoke_shell_.seen);
    json::Value::ObjectStorage shell;
    shell.push_back({"seen", seen ? *seen : json::Value::null(), {}});
    shell.push_back({"ctrl1_kept_from_page", json::Value::boolean(smoke_shell_.keys_ok), {}});
    shell.push_back({"notices_visible", json::Value::boolean(smoke_shell_.notices_visible), {}});
    shell.push_back({"notices_libraries", rows ? *rows : json::Value::null(), {}});
    Window* main = find("main");
    // gtk_widget_is_visible also looks at the ancestors, so a bar inside a hidden window does not
    // count as shown.
    bool bar_shown = main != nullptr && gtk_widget_get_parent(main->menu->widget()) != nullptr &&
                     gtk_widget_is_visible(main->menu->widget());
    shell.push_back({"menu_bar_shown", json::Value::boolean(bar_shown), {}});
    if (!failure.empty()) shell.push_back({"failure", json::Value::string(failure), {}});
    // The rows and the recorded events are reported but take no direct part in the verdict.
    bool ok = failure.empty() && smoke_shell_.keys_ok && smoke_shell_.notices_visible && bar_shown;
    // page_report is inserted as it is, being JSON already. The result is an object with two
    // members, to which finish_drop_check can add its own.
    std::string report = fmt::format("{{\"check\":{},\"shell\":{}}}", smoke_shell_.page_report,
                                     json::write_compact(json::Value::object(std::move(shell))));
    check_drop(ok, report);
}

}  // namespace delva::host::gtk

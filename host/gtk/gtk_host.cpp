/*
 * Runs the desktop host on GTK 3 and WebKitGTK, with one web view per window. A page's message
 * comes in through on_script_message, is checked in handle_message and goes to invoke; its answer
 * returns through deliver. Events go out through emit_impl and run_in_page, which holds scripts
 * until the document has loaded. windows_ owns the Window objects, while signal handlers get their
 * raw addresses, so window_gone disconnects the view's handlers before it lets a Window go. Work
 * that may outlast a window carries its label and looks it up again. make_gtk_host initialises GTK
 * before it builds the host.
 */
#include "host/gtk/gtk_host_impl.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/core/assets.hpp"
#include "host/core/opener.hpp"
#include "host/gtk/bridge.hpp"
#include "host/gtk/dialogs.hpp"

namespace delva::host::gtk {

GtkHost::GtkHost(HostConfig config, GtkHostOptions options)
    : Host(std::move(config)), automation_(options.automation), smoke_(smoke_options_from_env()) {
    loop_ = g_main_loop_new(nullptr, FALSE);
    placement_file_ = placement_file();
    placements_ = load_placements(placement_file_);
}

// The workers stop first, while the windows and the loop they may still use exist. shutting_down_
// is set before the windows are destroyed, so that window_gone sends no notifications and leaves
// the loop alone.
GtkHost::~GtkHost() {
    stop_workers();
    shutting_down_ = true;
    if (smoke_timer_ != 0) g_source_remove(smoke_timer_);
    flush_placements();
    // Destroying a window runs window_gone, which erases its entry from windows_. Collecting the
    // pointers first keeps that from invalidating the iteration.
    std::vector<GtkWindow*> windows;
    for (auto& w : windows_) windows.push_back(w->window);
    for (GtkWindow* w : windows) gtk_widget_destroy(GTK_WIDGET(w));
    windows_.clear();
    if (context_ != nullptr) g_object_unref(context_);
    if (settings_ != nullptr) g_object_unref(settings_);
    g_main_loop_unref(loop_);
}

// The configured windows are opened before run_setup, so set-up code can already address them.
// Each way out calls mark_loop_ended, failures included.
Result<int> GtkHost::run_impl() {
    set_main_thread();
    for (const WindowSpec& spec : config().windows) {
        Status opened = open_window_impl(spec);
        if (!opened) {
            mark_loop_ended();
            return fail(opened.error());
        }
    }
    Status setup = run_setup();
    if (!setup) {
        mark_loop_ended();
        return fail(setup.error());
    }
    if (smoke_.enabled) {
        // A smoke run gets 45 seconds. The timer's id is kept so that the destructor can remove
        // it.
        smoke_timer_ = g_timeout_add_seconds(45, on_smoke_timeout, this);
    }
    // Quitting a loop that is not running yet has no effect. An exit asked for during set-up, or a
    // last window closed by then, must therefore be caught here, or the loop would run with
    // nothing to end it.
    if (!exit_requested_ && !windows_.empty()) g_main_loop_run(loop_);
    mark_loop_ended();
    return exit_code_;
}

// The payload is pasted into a script as source text, so it has to parse as JSON first; anything
// else would break the script or run as code. An empty payload is sent as null.
Status GtkHost::emit_impl(std::string_view label, std::string_view event, std::string_view payload) {
    Window* w = find(label);
    std::string_view json = payload.empty() ? std::string_view("null") : payload;
    if (auto parsed = json::parse(json); !parsed) {
        return fail(fmt::format("event {} payload is not JSON: {}", event, parsed.error().to_string()));
    }
    run_in_page(*w, event_script(event, json) + ";");
    return {};
}

std::vector<std::string> GtkHost::window_labels_impl() {
    std::vector<std::string> out;
    for (auto& w : windows_) out.push_back(w->label);
    return out;
}

// Everything is built while the window is hidden: the content manager, the view that uses it, the
// menu and the handlers. Loading starts last, because the load signals and the page's first calls
// need all of it in place.
Status GtkHost::open_window_impl(const WindowSpec& spec) {
    if (spec.label.empty()) return fail(std::string("a window needs a label"));
    // The label is the key by which replies, events and window commands find their window, so two
    // windows cannot share one.
    if (find(spec.label) != nullptr) return fail(fmt::format("a window with label `{}` already exists", spec.label));
    ensure_context();

    auto owned = std::make_unique<Window>();
    // The handlers below keep this address. It stays the same when the owning pointer moves into
    // windows_.
    Window* w = owned.get();
    w->host = this;
    w->label = spec.label;
    w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(w->window, spec.title.c_str());
    gtk_window_set_resizable(w->window, spec.resizable);
    place(*w, spec);

    w->content = webkit_user_content_manager_new();
    // Scripts run in the order they were added, so the bridge exists by the time init_script runs.
    add_user_script(w->content, std::string(kBridgeScript));
    if (!spec.init_script.empty()) add_user_script(w->content, spec.init_script);
    // Connected before the handler is registered, so that no message arrives unheard. The name
    // must match both the signal's detail and messageHandlers.delva in the bridge script.
    g_signal_connect(w->content, "script-message-received::delva", G_CALLBACK(on_script_message), w);
    webkit_user_content_manager_register_script_message_handler(w->content, "delva");

    const gboolean automated = automation_ && spec.label == "main" ? TRUE : FALSE;
    // The context, the content manager and the automation flag can only be given while the view is
    // being created, hence g_object_new with properties.
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                           w->content, "settings", settings_, "is-controlled-by-automation",
                                           automated, nullptr));
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w);
    g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w);
    g_signal_connect(w->view, "load-failed", G_CALLBACK(on_load_failed), w);
    g_signal_connect(w->view, "context-menu", G_CALLBACK(on_context_menu), w);
    g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w);
    g_signal_connect(w->view, "key-press-event", G_CALLBACK(on_key_press), w);
    watch_file_drops(*w);
    // GTK sizes a window that cannot be resized by what its content requests, so the wanted size
    // is requested on the view.
    if (!spec.resizable) gtk_widget_set_size_request(GTK_WIDGET(w->view), spec.width, spec.height);

    w->menu = std::make_unique<MenuBar>([this](const std::string& id) { menu_clicked(id); },
                                        [view = w->view](MenuRole role) { run_editing_command(view, role); });
    w->menu->update(menu_model_);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // The menu object exists even when its bar is not packed, so set_menu_impl can update every
    // window alike.
    if (spec.menu_bar) gtk_box_pack_start(GTK_BOX(box), w->menu->widget(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(w->view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(w->window), box);

    g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete_event), w);
    g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), w);
    g_signal_connect(w->window, "configure-event", G_CALLBACK(on_configure), w);
    g_signal_connect(w->window, "window-state-event", G_CALLBACK(on_window_state), w);
    if (!spec.minimizable || !spec.maximizable) {
        // GTK 3 has no switch for these: the frame's functions are a hint to the window
        // manager, set once the window has its GDK window.
        int functions = GDK_FUNC_RESIZE | GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
        if (spec.minimizable) functions |= GDK_FUNC_MINIMIZE;
        // Maximizing changes the size, so it also needs a resizable window. With minimizable and
        // maximizable set but resizable not, move, close and minimize remain.
        if (spec.maximizable && spec.resizable) functions |= GDK_FUNC_MAXIMIZE;
        if (!spec.resizable) functions &= ~GDK_FUNC_RESIZE;
        w->functions = static_cast<GdkWMFunction>(functions);
        g_signal_connect(w->window, "realize", G_CALLBACK(on_realize), w);
    }

    // Registered before the load starts, so that find already knows the window when a reply or an
    // event is meant for it.
    windows_.push_back(std::move(owned));
    webkit_web_view_load_uri(w->view, page_uri(spec.route).c_str());
    // Shows the content but not the window itself, which stays hidden until show_window_impl when
    // spec.visible is false.
    gtk_widget_show_all(box);
    if (spec.visible) gtk_widget_show(GTK_WIDGET(w->window));
    // gtk_widget_show_all has just shown every widget in the box, so the menu's visibility is
    // settled after it.
    w->menu->refresh_visibility();
    gtk_widget_grab_focus(GTK_WIDGET(w->view));
    return {};
}

void GtkHost::on_realize(GtkWidget* widget, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (GdkWindow* gdk = gtk_widget_get_window(widget)) gdk_window_set_functions(gdk, w->functions);
}

void GtkHost::add_user_script(WebKitUserContentManager* content, const std::string& source) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    // The content manager holds its own reference to the script.
    webkit_user_script_unref(script);
}

Status GtkHost::focus_window_impl(std::string_view label) {
    Window* w = find(label);
    gtk_window_deiconify(w->window);
    gtk_window_present(w->window);
    return {};
}

// This only asks. When a handler in the page hears the request, the window stays open until
// something destroys it.
Status GtkHost::close_window_impl(std::string_view label) {
    Window* w = find(label);
    ask_page_to_close(*w);
    return {};
}

// Closes without asking the page. The destroy signal runs window_gone before gtk_widget_destroy
// returns, so w must not be used after that call.
Status GtkHost::destroy_window_impl(std::string_view label) {
    Window* w = find(label);
    gtk_widget_destroy(GTK_WIDGET(w->window));
    return {};
}

Status GtkHost::set_window_title_impl(std::string_view label, std::string_view title) {
    Window* w = find(label);
    // A string_view need not end in a null byte, which GTK expects, hence the copy.
    gtk_window_set_title(w->window, std::string(title).c_str());
    return {};
}

Status GtkHost::show_window_impl(std::string_view label) {
    Window* w = find(label);
    gtk_widget_show(GTK_WIDGET(w->window));
    gtk_window_present(w->window);
    return {};
}

Status GtkHost::unminimize_window_impl(std::string_view label) {
    Window* w = find(label);
    gtk_window_deiconify(w->window);
    return {};
}

Status GtkHost::toggle_maximize_window_impl(std::string_view label) {
    Window* w = find(label);
    if (gtk_window_is_maximized(w->window)) {
        gtk_window_unmaximize(w->window);
    } else {
        gtk_window_maximize(w->window);
    }
    return {};
}

Status GtkHost::set_window_size_impl(std::string_view label, int width, int height) {
    Window* w = find(label);
    gtk_window_resize(w->window, width, height);
    return {};
}

Status GtkHost::start_dragging_window_impl(std::string_view label) {
    Window* w = find(label);
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return fail(std::string("no pointer to drag with"));
    gint x = 0;
    gint y = 0;
    // The request brings no coordinates, and the window manager needs the pointer's position on
    // the screen to take over the move. The drag is started for button 1, the left one.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w->window, 1, x, y, GDK_CURRENT_TIME);
    return {};
}

// GTK has one dark setting for the whole process, so the theme applies to all windows whatever the
// label. A theme other than "dark" means light; no theme means the system's preference.
Status GtkHost::set_window_theme_impl(std::string_view label, const std::optional<std::string>& theme) {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) return {};
    // Read once, before the first change, because later the setting holds our own value. On a
    // light system, "dark" followed by no theme goes to dark and then back to light.
    if (!system_prefers_dark_) {
        gboolean dark = FALSE;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
        system_prefers_dark_ = dark != FALSE;
    }
    bool dark = theme ? *theme == "dark" : *system_prefers_dark_;
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
    return {};
}

Status GtkHost::set_menu_impl(const MenuModel& model) {
    // Kept for windows opened later, which take their menu from this copy.
    menu_model_ = model;
    for (auto& w : windows_) w->menu->update(menu_model_);
    return {};
}

// Under automation the answer comes from scripted_dialog and no GTK dialog opens. Otherwise the
// dialog has to run on the GTK thread: directly when already there, through run_on_main from
// elsewhere. If that fails, the caller gets a default DialogAnswer.
DialogAnswer GtkHost::show_dialog_impl(const DialogRequest& request) {
    if (automation_) return scripted_dialog(request);
    if (on_main_thread()) return run_dialog(dialog_parent(), request);
    DialogAnswer answer;
    Status ran = run_on_main([&]() -> Status {
        answer = run_dialog(dialog_parent(), request);
        return {};
    });
    if (!ran) {
        log::warn(kTarget, "native dialog not shown: {}", ran.error());
        return DialogAnswer{};
    }
    return answer;
}

Status GtkHost::open_url_impl(std::string_view url) {
    // Checked first, so a refused address never reaches the desktop's handlers.
    if (!is_openable_url(url)) return fail(fmt::format("URL not allowed: {}", url));
    GError* error = nullptr;
    // The system's handler for the address's scheme, as one argument: no shell is involved.
    if (!g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &error)) {
        std::string text = error != nullptr ? error->message : "no handler";
        if (error != nullptr) g_error_free(error);
        return fail(fmt::format("cannot open {}: {}", url, text));
    }
    return {};
}

// May be called from any thread, as GLib allows for adding sources. The task lives on the heap and
// belongs to the source: it runs once, and the last function deletes it, also when the source is
// removed without having run.
void GtkHost::post_impl(Task task) {
    // Default priority, above redraws and idle work, so answers are not starved while the
    // page paints.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<Task*>(data))();
            return G_SOURCE_REMOVE;
        },
        new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
}

void GtkHost::exit_impl(int code) {
    exit_code_ = code;
    exit_requested_ = true;
    flush_placements();
    g_main_loop_quit(loop_);
}

// A successful execv replaces the process and returns nowhere, so no destructor runs. Placements
// and buffered output have to be written out before it.
void GtkHost::restart_impl() {
    flush_placements();
    std::vector<std::string> args = config().argv;
    if (args.empty()) args.emplace_back("delva");
    std::vector<char*> argv;
    // The pointers refer into args, which must not change until execv has been called.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    // This path names the running binary, whatever argv[0] or the working directory says.
    execv("/proc/self/exe", argv.data());
    // Still here: the new image could not start; the running session goes on.
    log::error(kTarget, "restart failed: {}", std::strerror(errno));
}

Window* GtkHost::find(std::string_view label) {
    for (auto& w : windows_) {
        if (w->label == label) return w.get();
    }
    return nullptr;
}

// Compares addresses without reading through ptr, so it can be asked about a window that may
// already be freed.
Window* GtkHost::find(const Window* ptr) {
    for (auto& w : windows_) {
        if (w.get() == ptr) return w.get();
    }
    return nullptr;
}

// Runs its body for the first window only; later windows share the same context and settings.
void GtkHost::ensure_context() {
    if (context_ != nullptr) return;
    std::string base = std::string(g_get_home_dir()) + "/.delva/webview";
    std::string data = base + "/data";
    std::string cache = base + "/cache";
    // Mode 0700 keeps the pages' stored data readable by the user alone.
    g_mkdir_with_parents(data.c_str(), 0700);
    g_mkdir_with_parents(cache.c_str(), 0700);
    // One persistent data manager for every window: local storage is shared between the
    // windows and kept across runs.
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The host is handed over as a raw pointer, so it must outlive the requests made through this
    // context. Our pages can only load once the scheme is registered.
    webkit_web_context_register_uri_scheme(context_, kScheme.data(), on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // Marked secure, our pages may use the web features that browsers keep for secure origins.
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme.data());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme.data());
    if (automation_) allow_automation();

    settings_ = webkit_settings_new();
    g_object_ref_sink(settings_);
    const char* devtools = std::getenv("DELVA_DEVTOOLS");
    // Unset, empty and "0" mean off. Any other text turns the tools on, even "no".
    bool dev = devtools != nullptr && *devtools != '\0' && std::string_view(devtools) != "0";
    webkit_settings_set_enable_developer_extras(settings_, dev);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings_, dev || smoke_.enabled);
    webkit_settings_set_javascript_can_access_clipboard(settings_, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings_, FALSE);
}

// Prefers the active window, then "main", then the window opened first. Without windows the dialog
// has no parent.
GtkWindow* GtkHost::dialog_parent() {
    for (auto& w : windows_) {
        if (gtk_window_is_active(w->window)) return w->window;
    }
    if (Window* main = find("main")) return main->window;
    return windows_.empty() ? nullptr : windows_.front()->window;
}

// Runs from the destroy signal. The placement is recorded while the Window is still whole, and the
// handlers that carry w are disconnected before w is freed, since the view may live a little
// longer.
void GtkHost::window_gone(Window* w) {
    record_placement(*w);
    g_signal_handlers_disconnect_by_data(w->view, w);
    g_signal_handlers_disconnect_by_data(w->content, w);
    webkit_user_content_manager_unregister_script_message_handler(w->content, "delva");
    std::string label = w->label;
    auto it = std::find_if(windows_.begin(), windows_.end(), [w](const auto& p) { return p.get() == w; });
    // Keeps the Window alive until this function returns although it has left windows_, so code
    // run by the notification no longer finds the label.
    std::unique_ptr<Window> owned;
    if (it != windows_.end()) {
        owned = std::move(*it);
        windows_.erase(it);
    }
    // Drops the reference from webkit_user_content_manager_new; the view held one of its own.
    if (owned) g_object_unref(owned->content);
    if (shutting_down_) return;
    flush_placements();
    notify_window_destroyed(label);
    if (windows_.empty()) g_main_loop_quit(loop_);
}

void GtkHost::run_in_page(Window& w, std::string script) {
    // Held in the order of the calls and sent by on_load_changed once the document has finished
    // loading.
    if (!w.loaded) {
        w.queued_scripts.push_back(std::move(script));
        return;
    }
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void GtkHost::ask_page_to_close(Window& w) {
    log::debug(kTarget, "close requested for window {}", w.label);
    std::string script = event_script("window-close-requested", "null");
    if (!w.loaded) {
        // No document to ask (still loading, or its load failed): nothing can refuse.
        gtk_widget_destroy(GTK_WIDGET(w.window));
        return;
    }
    // The script's value is the number of handlers that heard the event, and on_close_evaluated
    // decides by it. The request carries the label and not the Window, which may be gone before
    // the answer comes.
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, on_close_evaluated, new CloseRequest{this, w.label});
}

// Every page numbers its calls from 1, so a late answer could settle a call of the next page. An
// answer for page 3 is therefore dropped once the window is at page 4. The lookup happens inside
// the task, when it runs on the main thread. The script does not wait for the load to finish,
// because a page that could ask already has the bridge.
void GtkHost::deliver(const std::string& label, std::uint64_t page, const std::string& id_json, CallReply reply) {
    auto task = [this, label, page, id_json, reply = std::move(reply)]() {
        Window* w = find(label);
        if (w == nullptr || w->page != page) return;  // the page that asked is gone
        std::string script = reply_script(id_json, reply.ok, reply.json);
        webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    };
    if (on_main_thread()) {
        task();
    } else {
        post_to_main(std::move(task));
    }
}

// Messages from other pages, values that are not text and calls without a usable id are logged and
// dropped, as there is nobody to answer. A call with an id but bad content gets its refusal as a
// failed reply, so the page's promise does not stay open.
void GtkHost::handle_message(Window& w, JSCValue* value) {
    const char* uri = webkit_web_view_get_uri(w.view);
    if (uri == nullptr || !is_own_page(uri)) {
        log::warn(kTarget, "bridge message from a foreign page ignored ({})", uri != nullptr ? uri : "no address");
        return;
    }
    if (value == nullptr || !jsc_value_is_string(value)) {
        log::warn(kTarget, "bridge message that is not a text ignored");
        return;
    }
    gchar* raw = jsc_value_to_string(value);
    std::string text = raw != nullptr ? raw : "";
    g_free(raw);
    auto call = parse_bridge_call(text);
    if (!call) {
        log::warn(kTarget, "{}", call.error());
        return;
    }
    if (!call->refusal.empty()) {
        deliver(w.label, w.page, call->id_json, CallReply::failure_text(call->refusal));
        return;
    }
    Invocation inv;
    inv.command = std::move(call->command);
    inv.args = std::move(call->args);
    inv.bytes_payload = call->bytes_payload;
    inv.window = w.label;  // the web view the message came from, never what the page says
    // Holds copies of the label, the page number and the id, so the command may answer after the
    // window has closed or moved on.
    inv.resolver = Resolver([this, label = w.label, page = w.page, id = call->id_json](CallReply reply) {
        deliver(label, page, id, std::move(reply));
    });
    invoke(std::move(inv));
}

void GtkHost::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->host->handle_message(*w, webkit_javascript_result_get_js_value(result));
}

void GtkHost::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
        // A new document has replaced the old one, on a reload too. The new number makes answers
        // for the old page lapse, and scripts queue again until this load finishes.
        ++w->page;
        w->loaded = false;
    } else if (event == WEBKIT_LOAD_FINISHED) {
        w->loaded = true;
        // Taken out of the window before running. Since loaded is already true, run_in_page sends
        // each script at once and does not queue it again.
        std::vector<std::string> queued = std::move(w->queued_scripts);
        w->queued_scripts.clear();
        for (std::string& script : queued) w->host->run_in_page(*w, std::move(script));
        GtkHost* host = w->host;
        if (host->smoke_.enabled && !host->smoke_started_ && w->label == "main") host->start_smoke(*w);
    }
}

gboolean GtkHost::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* w = static_cast<Window*>(data);
    std::string text = error != nullptr ? error->message : "unknown error";
    // A refused navigation also ends as a "failed" load of the frame; only our own pages count.
    if (uri != nullptr && is_own_page(uri)) {
        log::error(kTarget, "page {} of window {} did not load: {}", uri, w->label, text);
        if (w->host->smoke_.enabled && w->label == "main") {
            std::string report;
            // The report is passed on as JSON, so the text is quoted and escaped.
            json::append_quoted(report, "page did not load: " + text);
            w->host->finish_smoke(false, report);
        }
    }
    return FALSE;
}

// TRUE suppresses the menu. It stays for editable fields and selected text, where copy and paste
// are useful, and everywhere when the developer tools are on.
gboolean GtkHost::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit,
                                gpointer) {
    const char* devtools = std::getenv("DELVA_DEVTOOLS");
    if (devtools != nullptr && *devtools != '\0' && std::string_view(devtools) != "0") return FALSE;
    if (webkit_hit_test_result_context_is_editable(hit) || webkit_hit_test_result_context_is_selection(hit)) {
        return FALSE;
    }
    return TRUE;
}

void GtkHost::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                      gpointer data) {
    auto* w = static_cast<Window*>(data);
    log::error(kTarget, "the page of window {} stopped (reason {})", w->label, static_cast<int>(reason));
    // Events sent from now on wait in the queue for the reloaded page.
    w->loaded = false;
    // Reload once; a page that dies again at once stays blank instead of looping.
    gint64 now = g_get_monotonic_time();
    // Times are in microseconds of a clock that ignores changes to the system time. After a crash
    // at 100 s that led to a reload, another at 104 s comes within the 10 seconds and is not
    // reloaded.
    if (now - w->last_crash_us > 10 * G_USEC_PER_SEC) webkit_web_view_reload(view);
    w->last_crash_us = now;
}

gboolean GtkHost::on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->host->ask_page_to_close(*w);
    return TRUE;  // the page decides; a destroy follows when it agrees
}

void GtkHost::on_close_evaluated(GObject* object, GAsyncResult* result, gpointer data) {
    // Takes over the request made in ask_page_to_close, so it is freed on either way out.
    std::unique_ptr<CloseRequest> request(static_cast<CloseRequest*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
    // A script error gives no value and counts as unheard, just like zero handlers.
    bool heard = value != nullptr && jsc_value_is_number(value) && jsc_value_to_int32(value) > 0;
    if (value != nullptr) g_object_unref(value);
    if (error != nullptr) g_error_free(error);
    log::debug(kTarget, "window {}: close request {}", request->label, heard ? "handed to the page" : "unheard");
    if (heard) return;
    // Nobody listens (a static page, or a page that failed): close as any window would.
    if (Window* w = request->host->find(request->label)) gtk_widget_destroy(GTK_WIDGET(w->window));
}

void GtkHost::on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->host->window_gone(w);
}

}  // namespace delva::host::gtk

namespace delva::host {
namespace {

// A missing or unreadable icon is no error: GTK's default stays.
void set_default_icon() {
    const Asset* icon = find_asset("/app-icon.png");
    if (icon == nullptr) return;
    // The stream reads the asset's bytes in place and does not free them, so they must last until
    // it is released below.
    GInputStream* stream =
        g_memory_input_stream_new_from_data(icon->data.data(), static_cast<gssize>(icon->data.size()), nullptr);
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
    if (pixbuf != nullptr) {
        gtk_window_set_default_icon(pixbuf);
        g_object_unref(pixbuf);
    }
    g_object_unref(stream);
}

}  // namespace

// Returns null when GTK cannot open a display. The calls before gtk_init_check depend on their
// place.
std::unique_ptr<Host> make_gtk_host(HostConfig config, int& argc, char**& argv, GtkHostOptions options) {
    // GTK removes the options it understands from argc and argv, so the full command line is
    // copied first; restart_impl passes it on.
    if (config.argv.empty()) {
        for (int i = 0; i < argc; ++i) config.argv.emplace_back(argv[i]);
    }
    // Set before GTK starts, which would otherwise take the program name from argv[0].
    g_set_prgname("delva");
    g_set_application_name(config.app.name.c_str());
    if (!gtk_init_check(&argc, &argv)) return nullptr;
    // GTK set the process locale from the environment; texts keep it, numbers must not (a
    // Portuguese locale would write "0,5").
    std::setlocale(LC_NUMERIC, "C");
    set_default_icon();
    return std::make_unique<gtk::GtkHost>(std::move(config), options);
}

}  // namespace delva::host

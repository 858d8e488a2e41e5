#include "host/gtk/gtk_host.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/core/assets.hpp"
#include "host/core/log.hpp"
#include "host/core/opener.hpp"
#include "host/gtk/bridge.hpp"
#include "host/gtk/dialogs.hpp"
#include "host/gtk/key_filter.hpp"
#include "host/gtk/menu_bar.hpp"
#include "host/gtk/smoke.hpp"
#include "host/gtk/window_state.hpp"

namespace delva::host {
namespace {

using namespace gtk;

constexpr std::string_view kLog = "delva_host::gtk";
constexpr std::string_view kScheme = "delva";
constexpr std::string_view kOrigin = "delva://app";
constexpr guint kPlacementSaveDelayMs = 500;

bool is_own_page(std::string_view uri) {
    return uri == kOrigin || uri.rfind(std::string(kOrigin) + "/", 0) == 0;
}

// What a page may navigate to: its own scheme, blank frames and blobs of its own origin.
bool is_allowed_navigation(std::string_view uri) {
    return is_own_page(uri) || uri == "about:blank" || uri == "about:srcdoc" ||
           uri.rfind("blob:" + std::string(kOrigin) + "/", 0) == 0;
}

std::string page_uri(std::string_view route) {
    std::string uri(kOrigin);
    if (route.empty() || route.front() != '/') uri += '/';
    uri += route;
    return uri;
}

class GtkHost;

struct Window {
    GtkHost* host = nullptr;
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    std::unique_ptr<MenuBar> menu;
    std::uint64_t page = 0;   // counts committed documents: an answer only reaches its own page
    bool loaded = false;      // events wait for the document (the setup step emits early)
    std::vector<std::string> queued_scripts;
    bool maximized = false;
    gint64 last_crash_us = 0;
    GdkWMFunction functions = GDK_FUNC_ALL;  // what the window manager offers on the frame
};

// The close request goes through the page: it gets "window-close-requested" and decides.
struct CloseRequest {
    GtkHost* host;
    std::string label;
};

class GtkHost final : public Host {
public:
    explicit GtkHost(HostConfig config) : Host(std::move(config)), smoke_(smoke_options_from_env()) {
        loop_ = g_main_loop_new(nullptr, FALSE);
        placement_file_ = placement_file();
        placements_ = load_placements(placement_file_);
    }

    ~GtkHost() override {
        stop_workers();
        shutting_down_ = true;
        if (smoke_timer_ != 0) g_source_remove(smoke_timer_);
        flush_placements();
        std::vector<GtkWindow*> windows;
        for (auto& w : windows_) windows.push_back(w->window);
        for (GtkWindow* w : windows) gtk_widget_destroy(GTK_WIDGET(w));
        windows_.clear();
        if (context_ != nullptr) g_object_unref(context_);
        if (settings_ != nullptr) g_object_unref(settings_);
        g_main_loop_unref(loop_);
    }

    // --- Hooks -------------------------------------------------------------------------------

    Result<int> run_impl() override {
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
            smoke_timer_ = g_timeout_add_seconds(45, on_smoke_timeout, this);
        }
        if (!exit_requested_ && !windows_.empty()) g_main_loop_run(loop_);
        mark_loop_ended();
        return exit_code_;
    }

    Status emit_impl(std::string_view label, std::string_view event, std::string_view payload) override {
        Window* w = find(label);
        if (w == nullptr) return fail(fmt::format("window `{}` not found", label));
        std::string_view json = payload.empty() ? std::string_view("null") : payload;
        if (auto parsed = json::parse(json); !parsed) {
            return fail(fmt::format("event {} payload is not JSON: {}", event, parsed.error().to_string()));
        }
        run_in_page(*w, event_script(event, json) + ";");
        return {};
    }

    std::vector<std::string> window_labels_impl() override {
        std::vector<std::string> out;
        for (auto& w : windows_) out.push_back(w->label);
        return out;
    }

    Status open_window_impl(const WindowSpec& spec) override {
        if (spec.label.empty()) return fail(std::string("a window needs a label"));
        if (find(spec.label) != nullptr) return fail(fmt::format("a window with label `{}` already exists", spec.label));
        ensure_context();

        auto owned = std::make_unique<Window>();
        Window* w = owned.get();
        w->host = this;
        w->label = spec.label;
        w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_window_set_title(w->window, spec.title.c_str());
        gtk_window_set_resizable(w->window, spec.resizable);
        place(*w, spec);

        w->content = webkit_user_content_manager_new();
        add_user_script(w->content, std::string(kBridgeScript));
        if (!spec.init_script.empty()) add_user_script(w->content, spec.init_script);
        g_signal_connect(w->content, "script-message-received::delva", G_CALLBACK(on_script_message), w);
        webkit_user_content_manager_register_script_message_handler(w->content, "delva");

        w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                               w->content, "settings", settings_, nullptr));
        g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w);
        g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w);
        g_signal_connect(w->view, "load-failed", G_CALLBACK(on_load_failed), w);
        g_signal_connect(w->view, "context-menu", G_CALLBACK(on_context_menu), w);
        g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w);
        g_signal_connect(w->view, "key-press-event", G_CALLBACK(on_key_press), w);
        if (!spec.resizable) gtk_widget_set_size_request(GTK_WIDGET(w->view), spec.width, spec.height);

        w->menu = std::make_unique<MenuBar>([this](const std::string& id) { menu_clicked(id); },
                                            [view = w->view](MenuRole role) { run_editing_command(view, role); });
        w->menu->update(menu_model_);

        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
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
            if (spec.maximizable && spec.resizable) functions |= GDK_FUNC_MAXIMIZE;
            if (!spec.resizable) functions &= ~GDK_FUNC_RESIZE;
            w->functions = static_cast<GdkWMFunction>(functions);
            g_signal_connect(w->window, "realize", G_CALLBACK(on_realize), w);
        }

        windows_.push_back(std::move(owned));
        webkit_web_view_load_uri(w->view, page_uri(spec.route).c_str());
        gtk_widget_show_all(box);
        if (spec.visible) gtk_widget_show(GTK_WIDGET(w->window));
        w->menu->refresh_visibility();
        gtk_widget_grab_focus(GTK_WIDGET(w->view));
        return {};
    }

    static void on_realize(GtkWidget* widget, gpointer data) {
        auto* w = static_cast<Window*>(data);
        if (GdkWindow* gdk = gtk_widget_get_window(widget)) gdk_window_set_functions(gdk, w->functions);
    }

    static void add_user_script(WebKitUserContentManager* content, const std::string& source) {
        WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }

    Status focus_window_impl(std::string_view label) override {
        Window* w = find(label);
        if (w == nullptr) return fail(fmt::format("window `{}` not found", label));
        gtk_window_deiconify(w->window);
        gtk_window_present(w->window);
        return {};
    }

    Status close_window_impl(std::string_view label) override {
        Window* w = find(label);
        if (w == nullptr) return fail(fmt::format("window `{}` not found", label));
        ask_page_to_close(*w);
        return {};
    }

    Status destroy_window_impl(std::string_view label) override {
        Window* w = find(label);
        if (w == nullptr) return fail(fmt::format("window `{}` not found", label));
        gtk_widget_destroy(GTK_WIDGET(w->window));
        return {};
    }

    Status set_window_title_impl(std::string_view label, std::string_view title) override {
        Window* w = find(label);
        if (w == nullptr) return fail(fmt::format("window `{}` not found", label));
        gtk_window_set_title(w->window, std::string(title).c_str());
        return {};
    }

    Status show_window_impl(std::string_view label) override {
        Window* w = find(label);
        if (w == nullptr) return fail(fmt::format("window `{}` not found", label));
        gtk_widget_show(GTK_WIDGET(w->window));
        gtk_window_present(w->window);
        return {};
    }

    Status unminimize_window_impl(std::string_view label) override {
        Window* w = find(label);
        if (w == nullptr) return fail(fmt::format("window `{}` not found", label));
        gtk_window_deiconify(w->window);
        return {};
    }

    Status toggle_maximize_window_impl(std::string_view label) override {
        Window* w = find(label);
        if (w == nullptr) return fail(fmt::format("window `{}` not found", label));
        if (gtk_window_is_maximized(w->window)) {
            gtk_window_unmaximize(w->window);
        } else {
            gtk_window_maximize(w->window);
        }
        return {};
    }

    Status set_window_size_impl(std::string_view label, int width, int height) override {
        Window* w = find(label);
        if (w == nullptr) return fail(fmt::format("window `{}` not found", label));
        if (width <= 0 || height <= 0) return fail(fmt::format("invalid window size {} x {}", width, height));
        gtk_window_resize(w->window, width, height);
        return {};
    }

    Status start_dragging_window_impl(std::string_view label) override {
        Window* w = find(label);
        if (w == nullptr) return fail(fmt::format("window `{}` not found", label));
        GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
        GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
        if (pointer == nullptr) return fail(std::string("no pointer to drag with"));
        gint x = 0;
        gint y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(w->window, 1, x, y, GDK_CURRENT_TIME);
        return {};
    }

    // GTK 3 has one theme preference per process: every window follows the last request.
    Status set_window_theme_impl(std::string_view label, const std::optional<std::string>& theme) override {
        if (find(label) == nullptr) return fail(fmt::format("window `{}` not found", label));
        GtkSettings* settings = gtk_settings_get_default();
        if (settings == nullptr) return {};
        if (!system_prefers_dark_) {
            gboolean dark = FALSE;
            g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
            system_prefers_dark_ = dark != FALSE;
        }
        bool dark = theme ? *theme == "dark" : *system_prefers_dark_;
        g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
        return {};
    }

    std::optional<std::string> focused_window_impl() override {
        for (auto& w : windows_) {
            if (gtk_window_is_active(w->window)) return w->label;
        }
        return std::nullopt;
    }

    bool is_fullscreen_impl(std::string_view label) override {
        Window* w = find(label);
        GdkWindow* gdk = w != nullptr ? gtk_widget_get_window(GTK_WIDGET(w->window)) : nullptr;
        return gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    }

    Status set_fullscreen_impl(std::string_view label, bool fullscreen) override {
        Window* w = find(label);
        if (w == nullptr) return fail(fmt::format("window `{}` not found", label));
        if (fullscreen) {
            gtk_window_fullscreen(w->window);
        } else {
            gtk_window_unfullscreen(w->window);
        }
        return {};
    }

    static void run_editing_command(WebKitWebView* view, MenuRole role) {
        const char* command = nullptr;
        switch (role) {
            case MenuRole::Undo: command = WEBKIT_EDITING_COMMAND_UNDO; break;
            case MenuRole::Redo: command = WEBKIT_EDITING_COMMAND_REDO; break;
            case MenuRole::Cut: command = WEBKIT_EDITING_COMMAND_CUT; break;
            case MenuRole::Copy: command = WEBKIT_EDITING_COMMAND_COPY; break;
            case MenuRole::Paste: command = WEBKIT_EDITING_COMMAND_PASTE; break;
            case MenuRole::SelectAll: command = WEBKIT_EDITING_COMMAND_SELECT_ALL; break;
            case MenuRole::None: return;
        }
        webkit_web_view_execute_editing_command(view, command);
    }

    Status set_menu_impl(const MenuModel& model) override {
        menu_model_ = model;
        for (auto& w : windows_) w->menu->update(menu_model_);
        return {};
    }

    DialogAnswer show_dialog_impl(const DialogRequest& request) override {
        if (on_main_thread()) return run_dialog(dialog_parent(), request);
        DialogAnswer answer;
        Status ran = run_on_main([&]() -> Status {
            answer = run_dialog(dialog_parent(), request);
            return {};
        });
        if (!ran) {
            log::warn(kLog, "native dialog not shown: {}", ran.error());
            return DialogAnswer{};
        }
        return answer;
    }

    Status open_url_impl(std::string_view url) override {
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

    void post_impl(Task task) override {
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

    void exit_impl(int code) override {
        exit_code_ = code;
        exit_requested_ = true;
        flush_placements();
        g_main_loop_quit(loop_);
    }

    void restart_impl() override {
        flush_placements();
        std::vector<std::string> args = config().argv;
        if (args.empty()) args.emplace_back("delva");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::fflush(nullptr);
        execv("/proc/self/exe", argv.data());
        // Still here: the new image could not start; the running session goes on.
        log::error(kLog, "restart failed: {}", std::strerror(errno));
    }

    // --- Window life -------------------------------------------------------------------------

    Window* find(std::string_view label) {
        for (auto& w : windows_) {
            if (w->label == label) return w.get();
        }
        return nullptr;
    }

    Window* find(const Window* ptr) {
        for (auto& w : windows_) {
            if (w.get() == ptr) return w.get();
        }
        return nullptr;
    }

    void ensure_context() {
        if (context_ != nullptr) return;
        std::string base = std::string(g_get_home_dir()) + "/.delva/webview";
        std::string data = base + "/data";
        std::string cache = base + "/cache";
        g_mkdir_with_parents(data.c_str(), 0700);
        g_mkdir_with_parents(cache.c_str(), 0700);
        // One persistent data manager for every window: local storage is shared between the
        // windows and kept across runs.
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        context_ = webkit_web_context_new_with_website_data_manager(manager);
        g_object_unref(manager);
        webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        webkit_web_context_register_uri_scheme(context_, kScheme.data(), on_scheme_request, this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
        webkit_security_manager_register_uri_scheme_as_secure(security, kScheme.data());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme.data());

        settings_ = webkit_settings_new();
        g_object_ref_sink(settings_);
        const char* devtools = std::getenv("DELVA_DEVTOOLS");
        bool dev = devtools != nullptr && *devtools != '\0' && std::string_view(devtools) != "0";
        webkit_settings_set_enable_developer_extras(settings_, dev);
        webkit_settings_set_enable_write_console_messages_to_stdout(settings_, dev || smoke_.enabled);
        webkit_settings_set_javascript_can_access_clipboard(settings_, TRUE);
        webkit_settings_set_enable_back_forward_navigation_gestures(settings_, FALSE);
    }

    void place(Window& w, const WindowSpec& spec) {
        int width = spec.width > 0 ? spec.width : 800;
        int height = spec.height > 0 ? spec.height : 600;
        bool positioned = false;
        if (keeps_placement(spec.label)) {
            auto saved = placements_.find(spec.label);
            if (saved != placements_.end()) {
                const Placement& p = saved->second;
                if (spec.resizable) {
                    width = std::max(p.width, spec.min_width);
                    height = std::max(p.height, spec.min_height);
                }
                if (!spec.centered && p.x && p.y && on_some_monitor(*p.x, *p.y, width)) {
                    gtk_window_move(w.window, *p.x, *p.y);
                    positioned = true;
                }
                if (p.maximized) gtk_window_maximize(w.window);
            }
        }
        if (!positioned) gtk_window_set_position(w.window, GTK_WIN_POS_CENTER);
        gtk_window_set_default_size(w.window, width, height);
        if (spec.min_width > 0 || spec.min_height > 0) {
            GdkGeometry hints{};
            hints.min_width = spec.min_width;
            hints.min_height = spec.min_height;
            gtk_window_set_geometry_hints(w.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
        }
    }

    // A window restored where no monitor is any more (a second screen unplugged) would be
    // out of reach: its title bar must land on a monitor's work area.
    static bool on_some_monitor(int x, int y, int width) {
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr) return false;
        GdkRectangle title{x, y, std::min(width, 200), 40};
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
            GdkRectangle area{};
            gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
            if (gdk_rectangle_intersect(&title, &area, nullptr)) return true;
        }
        return false;
    }

    // Keeps the size and position the window has when it is neither maximized nor full
    // screen nor minimized, so that it comes back un-maximized where it was.
    void record_placement(Window& w) {
        if (!keeps_placement(w.label) || !gtk_widget_get_realized(GTK_WIDGET(w.window))) return;
        GdkWindowState state = gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(w.window)));
        bool maximized = w.maximized || (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        Placement& p = placements_[w.label];
        p.maximized = maximized;
        if (!maximized && (state & (GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED)) == 0) {
            gint width = 0;
            gint height = 0;
            gint x = 0;
            gint y = 0;
            gtk_window_get_size(w.window, &width, &height);
            gtk_window_get_position(w.window, &x, &y);
            if (width > 0 && height > 0) {
                p.width = width;
                p.height = height;
            }
            p.x = x;
            p.y = y;
        }
        if (p.width <= 0 || p.height <= 0) {
            placements_.erase(w.label);
            return;
        }
        placements_dirty_ = true;
    }

    // Window managers send a burst of configure events while the user drags: save once it
    // settles.
    void note_placement(Window& w) {
        record_placement(w);
        if (placements_dirty_ && save_timer_ == 0 && !shutting_down_) {
            save_timer_ = g_timeout_add(kPlacementSaveDelayMs, on_save_timer, this);
        }
    }

    void flush_placements() {
        for (auto& w : windows_) record_placement(*w);
        if (save_timer_ != 0) {
            g_source_remove(save_timer_);
            save_timer_ = 0;
        }
        if (!placements_dirty_) return;
        placements_dirty_ = false;
        Status saved = save_placements(placement_file_, placements_);
        if (!saved) log::warn(kLog, "window placement not saved: {}", saved.error());
    }

    GtkWindow* dialog_parent() {
        for (auto& w : windows_) {
            if (gtk_window_is_active(w->window)) return w->window;
        }
        if (Window* main = find("main")) return main->window;
        return windows_.empty() ? nullptr : windows_.front()->window;
    }

    void window_gone(Window* w) {
        record_placement(*w);
        g_signal_handlers_disconnect_by_data(w->view, w);
        g_signal_handlers_disconnect_by_data(w->content, w);
        webkit_user_content_manager_unregister_script_message_handler(w->content, "delva");
        std::string label = w->label;
        auto it = std::find_if(windows_.begin(), windows_.end(), [w](const auto& p) { return p.get() == w; });
        std::unique_ptr<Window> owned;
        if (it != windows_.end()) {
            owned = std::move(*it);
            windows_.erase(it);
        }
        if (owned) g_object_unref(owned->content);
        if (shutting_down_) return;
        flush_placements();
        notify_window_destroyed(label);
        if (windows_.empty()) g_main_loop_quit(loop_);
    }

    // --- Page ------------------------------------------------------------------------------

    void run_in_page(Window& w, std::string script) {
        if (!w.loaded) {
            w.queued_scripts.push_back(std::move(script));
            return;
        }
        webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }

    void ask_page_to_close(Window& w) {
        log::debug(kLog, "close requested for window {}", w.label);
        std::string script = event_script("window-close-requested", "null");
        if (!w.loaded) {
            // No document to ask (still loading, or its load failed): nothing can refuse.
            gtk_widget_destroy(GTK_WIDGET(w.window));
            return;
        }
        webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, on_close_evaluated, new CloseRequest{this, w.label});
    }

    void deliver(const std::string& label, std::uint64_t page, const std::string& id_json, Answer answer) {
        auto task = [this, label, page, id_json, answer = std::move(answer)]() {
            Window* w = find(label);
            if (w == nullptr || w->page != page) return;  // the page that asked is gone
            std::string script = answer_script(id_json, answer.ok, answer.json);
            webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()),
                                                nullptr, nullptr, nullptr, nullptr, nullptr);
        };
        if (on_main_thread()) {
            task();
        } else {
            post_to_main(std::move(task));
        }
    }

    void handle_message(Window& w, JSCValue* value) {
        const char* uri = webkit_web_view_get_uri(w.view);
        if (uri == nullptr || !is_own_page(uri)) {
            log::warn(kLog, "bridge message from a foreign page ignored ({})", uri != nullptr ? uri : "no address");
            return;
        }
        if (value == nullptr || !jsc_value_is_string(value)) {
            log::warn(kLog, "bridge message that is not a text ignored");
            return;
        }
        gchar* raw = jsc_value_to_string(value);
        std::string text = raw != nullptr ? raw : "";
        g_free(raw);
        auto call = parse_bridge_call(text);
        if (!call) {
            log::warn(kLog, "{}", call.error());
            return;
        }
        if (!call->refusal.empty()) {
            deliver(w.label, w.page, call->id_json, Answer::failure_text(call->refusal));
            return;
        }
        Invocation inv;
        inv.command = std::move(call->command);
        inv.args = std::move(call->args);
        inv.bytes_payload = call->bytes_payload;
        inv.window = w.label;  // the web view the message came from, never what the page says
        inv.resolver = Resolver([this, label = w.label, page = w.page, id = call->id_json](Answer answer) {
            deliver(label, page, id, std::move(answer));
        });
        invoke(std::move(inv));
    }

    void serve(WebKitURISchemeRequest* request) {
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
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

    // The data is static (embedded assets or literals): the stream reads it in place.
    static void respond(WebKitURISchemeRequest* request, guint status, const char* reason, std::string_view mime,
                        std::string_view body) {
        GInputStream* stream = g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
        webkit_uri_scheme_response_set_status(response, status, reason);
        std::string bare(mime.substr(0, mime.find(';')));
        webkit_uri_scheme_response_set_content_type(response, bare.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", std::string(mime).c_str());
        soup_message_headers_append(headers, "Cache-Control", "no-cache");
        soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
    }

    // --- Smoke run ---------------------------------------------------------------------------

    void start_smoke(Window& w) {
        smoke_started_ = true;
        std::string function = smoke_check_function(smoke_module_path());
        webkit_web_view_call_async_javascript_function(w.view, function.c_str(), static_cast<gssize>(function.size()),
                                                       nullptr, nullptr, nullptr, nullptr, on_smoke_done, this);
        // Sent after the check has registered its listener: scripts reach the page in order.
        Status sent = emit_to(w.label, kSmokeEvent, kSmokeEventPayload);
        if (!sent) log::error(kLog, "smoke event not sent: {}", sent.error());
    }

    void finish_smoke(bool ok, const std::string& page_report) {
        if (smoke_finished_) return;
        smoke_finished_ = true;
        if (smoke_timer_ != 0) {
            g_source_remove(smoke_timer_);
            smoke_timer_ = 0;
        }
        json::Value::ObjectStorage native;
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
        WindowSpec probe;
        probe.label = "about";
        probe.route = "/about";
        probe.width = 340;
        probe.height = 350;
        probe.resizable = false;
        probe.visible = false;
        probe.minimizable = false;
        probe.maximizable = false;
        probe.centered = true;
        probe.menu_bar = false;
        if (open_window_impl(probe)) {
            Window* sw = find(probe.label);
            bool visible = gtk_widget_get_visible(GTK_WIDGET(sw->window));
            bool menu_bar = gtk_widget_get_parent(sw->menu->widget()) != nullptr;
            bool resizable = gtk_window_get_resizable(sw->window);
            native.push_back({"secondary", json::Value::object({{"visible", json::Value::boolean(visible), {}},
                                                                  {"menuBar", json::Value::boolean(menu_bar), {}},
                                                                  {"resizable", json::Value::boolean(resizable), {}}})});
            if (visible || menu_bar || resizable) ok = false;
            gtk_widget_destroy(GTK_WIDGET(sw->window));
        } else {
            native.push_back({"secondary", json::Value::string("not opened")});
            ok = false;
        }
        std::string line = fmt::format("DELVA_SMOKE {} {{\"page\":{},\"native\":{}}}\n", ok ? "PASS" : "FAIL",
                                       page_report.empty() ? "null" : page_report,
                                       json::write_compact(json::Value::object(std::move(native))));
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
        int code = ok ? 0 : 1;
        if (smoke_.screenshot.empty()) {
            exit_impl(code);
            return;
        }
        // Let the page paint what the check left on it before the screen is taken.
        smoke_exit_code_ = code;
        g_timeout_add(800, on_smoke_screenshot, this);
    }

    // --- GTK and WebKit callbacks ------------------------------------------------------------

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
        static_cast<GtkHost*>(data)->serve(request);
    }

    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* w = static_cast<Window*>(data);
        w->host->handle_message(*w, webkit_javascript_result_get_js_value(result));
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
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
                if (!opened) log::warn(kLog, "{}", opened.error());
            });
        } else if (!is_own_page(uri)) {
            log::warn(kLog, "navigation to {} refused", uri);
        }
        return TRUE;
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* w = static_cast<Window*>(data);
        if (event == WEBKIT_LOAD_COMMITTED) {
            ++w->page;
            w->loaded = false;
        } else if (event == WEBKIT_LOAD_FINISHED) {
            w->loaded = true;
            std::vector<std::string> queued = std::move(w->queued_scripts);
            w->queued_scripts.clear();
            for (std::string& script : queued) w->host->run_in_page(*w, std::move(script));
            GtkHost* host = w->host;
            if (host->smoke_.enabled && !host->smoke_started_ && w->label == "main") host->start_smoke(*w);
        }
    }

    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
        auto* w = static_cast<Window*>(data);
        std::string text = error != nullptr ? error->message : "unknown error";
        // A refused navigation also ends as a "failed" load of the frame; only our own pages count.
        if (uri != nullptr && is_own_page(uri)) {
            log::error(kLog, "page {} of window {} did not load: {}", uri, w->label, text);
            if (w->host->smoke_.enabled && w->label == "main") {
                std::string report;
                json::append_quoted(report, "page did not load: " + text);
                w->host->finish_smoke(false, report);
            }
        }
        return FALSE;
    }

    // The page's own menus only: no "Reload" or "Back" of the engine, except text editing
    // where the user expects cut, copy and paste.
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit,
                                    gpointer) {
        const char* devtools = std::getenv("DELVA_DEVTOOLS");
        if (devtools != nullptr && *devtools != '\0' && std::string_view(devtools) != "0") return FALSE;
        if (webkit_hit_test_result_context_is_editable(hit) || webkit_hit_test_result_context_is_selection(hit)) {
            return FALSE;
        }
        return TRUE;
    }

    static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                          gpointer data) {
        auto* w = static_cast<Window*>(data);
        log::error(kLog, "the page of window {} stopped (reason {})", w->label, static_cast<int>(reason));
        w->loaded = false;
        // Reload once; a page that dies again at once stays blank instead of looping.
        gint64 now = g_get_monotonic_time();
        if (now - w->last_crash_us > 10 * G_USEC_PER_SEC) webkit_web_view_reload(view);
        w->last_crash_us = now;
    }

    // Menu shortcuts while the page has the keyboard: the host's key filter decides before
    // the page sees the key.
    static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
        auto* w = static_cast<Window*>(data);
        auto key = key_press_of(*event);
        return key && w->host->filter_key(w->label, *key) ? TRUE : FALSE;
    }

    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
        auto* w = static_cast<Window*>(data);
        w->host->ask_page_to_close(*w);
        return TRUE;  // the page decides; a destroy follows when it agrees
    }

    static void on_close_evaluated(GObject* object, GAsyncResult* result, gpointer data) {
        std::unique_ptr<CloseRequest> request(static_cast<CloseRequest*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
        bool heard = value != nullptr && jsc_value_is_number(value) && jsc_value_to_int32(value) > 0;
        if (value != nullptr) g_object_unref(value);
        if (error != nullptr) g_error_free(error);
        log::debug(kLog, "window {}: close request {}", request->label, heard ? "handed to the page" : "unheard");
        if (heard) return;
        // Nobody listens (a static page, or a page that failed): close as any window would.
        if (Window* w = request->host->find(request->label)) gtk_widget_destroy(GTK_WIDGET(w->window));
    }

    static void on_destroy(GtkWidget*, gpointer data) {
        auto* w = static_cast<Window*>(data);
        w->host->window_gone(w);
    }

    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
        auto* w = static_cast<Window*>(data);
        w->host->note_placement(*w);
        return FALSE;
    }

    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
        auto* w = static_cast<Window*>(data);
        if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
            w->maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
            w->host->note_placement(*w);
        }
        return FALSE;
    }

    static gboolean on_save_timer(gpointer data) {
        auto* host = static_cast<GtkHost*>(data);
        host->save_timer_ = 0;
        host->placements_dirty_ = false;
        Status saved = save_placements(host->placement_file_, host->placements_);
        if (!saved) log::warn(kLog, "window placement not saved: {}", saved.error());
        return G_SOURCE_REMOVE;
    }

    static void on_smoke_done(GObject* object, GAsyncResult* result, gpointer data) {
        auto* host = static_cast<GtkHost*>(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &error);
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
            ok = flag != nullptr && flag->is_bool() && flag->as_bool();
        } else {
            std::string quoted;
            json::append_quoted(quoted, text);
            text = quoted;
        }
        host->finish_smoke(ok, text);
    }

    static gboolean on_smoke_timeout(gpointer data) {
        auto* host = static_cast<GtkHost*>(data);
        host->smoke_timer_ = 0;
        host->finish_smoke(false, "\"timed out waiting for the main page\"");
        return G_SOURCE_REMOVE;
    }

    static gboolean on_smoke_screenshot(gpointer data) {
        auto* host = static_cast<GtkHost*>(data);
        if (!save_screenshot(host->smoke_.screenshot)) {
            log::error(kLog, "screenshot {} not saved", host->smoke_.screenshot);
        }
        host->exit_impl(host->smoke_exit_code_);
        return G_SOURCE_REMOVE;
    }

    GMainLoop* loop_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    WebKitSettings* settings_ = nullptr;
    std::vector<std::unique_ptr<Window>> windows_;
    MenuModel menu_model_;
    std::filesystem::path placement_file_;
    Placements placements_;
    bool placements_dirty_ = false;
    guint save_timer_ = 0;
    std::optional<bool> system_prefers_dark_;
    int exit_code_ = 0;
    bool exit_requested_ = false;
    bool shutting_down_ = false;

    SmokeOptions smoke_;
    bool smoke_started_ = false;
    bool smoke_finished_ = false;
    int smoke_exit_code_ = 1;
    guint smoke_timer_ = 0;
};

void set_default_icon() {
    const Asset* icon = find_asset("/app-icon.png");
    if (icon == nullptr) return;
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

std::unique_ptr<Host> make_gtk_host(HostConfig config, int& argc, char**& argv) {
    if (config.argv.empty()) {
        for (int i = 0; i < argc; ++i) config.argv.emplace_back(argv[i]);
    }
    g_set_prgname("delva");
    g_set_application_name(config.app.name.c_str());
    if (!gtk_init_check(&argc, &argv)) return nullptr;
    // GTK set the process locale from the environment; texts keep it, numbers must not (a
    // Portuguese locale would write "0,5").
    std::setlocale(LC_NUMERIC, "C");
    set_default_icon();
    return std::make_unique<GtkHost>(std::move(config));
}

}  // namespace delva::host

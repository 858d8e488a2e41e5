#pragma once

// The desktop backend's parts, one file each: the hooks and the windows' life (gtk_host.cpp),
// the asset scheme (asset_scheme.cpp), the navigation policy (navigation_policy.cpp), window
// placement (window_placement.cpp), files dragged from the desktop (file_drops.cpp) and the smoke
// run (smoke_run.cpp, smoke_shell.cpp, smoke_drop.cpp). Private to host/gtk.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/file_drop.hpp"
#include "host/core/host.hpp"
#include "host/core/log.hpp"
#include "host/gtk/gtk_host.hpp"
#include "host/gtk/menu_bar.hpp"
#include "host/gtk/smoke.hpp"
#include "host/gtk/window_state.hpp"

namespace delva::host::gtk {

inline constexpr std::string_view kTarget = "delva_host::gtk";
inline constexpr std::string_view kScheme = "delva";
inline constexpr std::string_view kOrigin = "delva://app";
inline constexpr guint kPlacementSaveDelayMs = 500;

// A page of our own asset scheme.
bool is_own_page(std::string_view uri);

// The address of a page of ours by its route.
std::string page_uri(std::string_view route);

class GtkHost;

// The smoke run's checks: evaluates a script in a web view that answers a text, and hands the
// text (empty on failure) on (smoke_shell.cpp).
void evaluate(GtkHost* host, WebKitWebView* view, std::string_view script, void (*next)(GtkHost*, std::string));

struct Window {
    GtkHost* host = nullptr;
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    std::unique_ptr<MenuBar> menu;
    std::uint64_t page = 0;   // counts committed documents: a reply only reaches its own page
    bool loaded = false;      // events wait for the document (the setup step emits early)
    std::vector<std::string> queued_scripts;
    bool maximized = false;
    gint64 last_crash_us = 0;
    GdkWMFunction functions = GDK_FUNC_ALL;  // what the window manager offers on the frame
    // A file dragged over the web view: where it was last seen (logical pixels), and whether
    // the drop's data is on its way.
    bool dragging = false;
    bool awaiting_drop = false;
    double drag_x = 0;
    double drag_y = 0;
};

// The close request goes through the page: it gets "window-close-requested" and decides.
struct CloseRequest {
    GtkHost* host;
    std::string label;
};

class GtkHost final : public Host {
public:
    GtkHost(HostConfig config, GtkHostOptions options);
    ~GtkHost() override;

    // --- Hooks -------------------------------------------------------------------------------
    // The base has found every label a hook gets among the open windows.
    Result<int> run_impl() override;
    Status emit_impl(std::string_view label, std::string_view event, std::string_view payload) override;
    std::vector<std::string> window_labels_impl() override;
    Status open_window_impl(const WindowSpec& spec) override;
    static void on_realize(GtkWidget* widget, gpointer data);
    static void add_user_script(WebKitUserContentManager* content, const std::string& source);
    Status focus_window_impl(std::string_view label) override;
    Status close_window_impl(std::string_view label) override;
    Status destroy_window_impl(std::string_view label) override;
    Status set_window_title_impl(std::string_view label, std::string_view title) override;
    Status show_window_impl(std::string_view label) override;
    Status unminimize_window_impl(std::string_view label) override;
    Status toggle_maximize_window_impl(std::string_view label) override;
    Status set_window_size_impl(std::string_view label, int width, int height) override;
    Status start_dragging_window_impl(std::string_view label) override;

    // GTK 3 has one theme preference per process: every window follows the last request.
    Status set_window_theme_impl(std::string_view label, const std::optional<std::string>& theme) override;
    Status set_menu_impl(const MenuModel& model) override;
    // Focus, full screen, the keys of the web views and the editing items (window_keys.cpp).
    std::optional<std::string> focused_window_impl() override;
    bool is_fullscreen_impl(std::string_view label) override;
    Status set_fullscreen_impl(std::string_view label, bool fullscreen) override;
    static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data);
    static void run_editing_command(WebKitWebView* view, MenuRole role);
    DialogAnswer show_dialog_impl(const DialogRequest& request) override;
    Status open_url_impl(std::string_view url) override;
    void post_impl(Task task) override;
    void exit_impl(int code) override;
    void restart_impl() override;
    bool backend_call_impl(Invocation& inv, std::string_view name) override;

    // --- Window life -------------------------------------------------------------------------
    Window* find(std::string_view label);
    Window* find(const Window* ptr);
    void ensure_context();
    void place(Window& w, const WindowSpec& spec);

    // A window restored where no monitor is any more (a second screen unplugged) would be
    // out of reach: its title bar must land on a monitor's work area.
    static bool on_some_monitor(int x, int y, int width);

    // Keeps the size and position the window has when it is neither maximized nor full
    // screen nor minimized, so that it comes back un-maximized where it was.
    void record_placement(Window& w);

    // Window managers send a burst of configure events while the user drags: save once it
    // settles.
    void note_placement(Window& w);
    void flush_placements();
    GtkWindow* dialog_parent();
    void window_gone(Window* w);

    // --- Page ------------------------------------------------------------------------------
    void run_in_page(Window& w, std::string script);
    void ask_page_to_close(Window& w);
    void deliver(const std::string& label, std::uint64_t page, const std::string& id_json, CallReply reply);
    void handle_message(Window& w, JSCValue* value);
    void serve(WebKitURISchemeRequest* request);

    // The data is static (embedded assets or literals): the stream reads it in place.
    static void respond(WebKitURISchemeRequest* request, guint status, const char* reason, std::string_view mime,
                        std::string_view body);

    // --- Files dragged from the desktop (file_drops.cpp) -------------------------------------
    void watch_file_drops(Window& w);
    bool is_file_drag(Window& w, GdkDragContext* context);
    void send_file_drop(Window& w, DropPhase phase, std::vector<std::string> paths);
    static gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer data);
    static void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer data);
    static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                 gpointer data);
    static void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                      GtkSelectionData* selection, guint info, guint time, gpointer data);

    // --- Test automation (automation.cpp) ----------------------------------------------------
    void allow_automation();
    DialogAnswer scripted_dialog(const DialogRequest& request);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);
    static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data);

    // --- Smoke run ---------------------------------------------------------------------------
    void start_smoke(Window& w);
    void finish_smoke(bool ok, const std::string& page_report);
    // What the window shell needs of the desktop: keys and the notices window (smoke_shell.cpp).
    void check_shell(bool ok, std::string page_report);
    void finish_shell_check(const std::string& failure);
    static gboolean on_shell_poll(gpointer data);
    static gboolean on_notices_closed_poll(gpointer data);
    // A file dragged onto the main web view from outside (smoke_drop.cpp).
    void check_drop(bool ok, std::string report);
    void begin_smoke_drag();
    void finish_drop_check(const std::string& failure);
    static gboolean on_smoke_drop_poll(gpointer data);

    // --- GTK and WebKit callbacks ------------------------------------------------------------
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);
    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data);

    // The page's own menus only: no "Reload" or "Back" of the engine, except text editing
    // where the user expects cut, copy and paste.
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit,
                                    gpointer);
    static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                          gpointer data);
    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data);
    static void on_close_evaluated(GObject* object, GAsyncResult* result, gpointer data);
    static void on_destroy(GtkWidget*, gpointer data);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data);
    static gboolean on_save_timer(gpointer data);
    static void on_smoke_done(GObject* object, GAsyncResult* result, gpointer data);
    static gboolean on_smoke_timeout(gpointer data);
    static gboolean on_smoke_screenshot(gpointer data);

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

    const bool automation_;
    std::mutex scripted_mutex_;
    std::deque<DialogAnswer> scripted_answers_;
    std::vector<DialogRequest> scripted_requests_;

    SmokeOptions smoke_;
    bool smoke_started_ = false;
    bool smoke_finished_ = false;
    int smoke_exit_code_ = 1;
    guint smoke_timer_ = 0;
    struct SmokeShell {
        std::string page_report;
        std::string seen;          // what the main page saw: menu actions and Ctrl keys
        std::string notices_rows;  // the libraries the notices page lists
        bool keys_ok = false;
        bool notices_visible = false;
        int polls = 0;
    } smoke_shell_;
    struct SmokeDrop {
        std::string report;  // of the checks before
        std::string seen;    // what the page saw
        double expected_x = 0;
        double expected_y = 0;
        int polls = 0;
    } smoke_drop_;
};

}  // namespace delva::host::gtk

#pragma once

// The platform layer the application sees: windows addressed by label, events, managed
// states, the command bridge, menus held as data, native dialogs, the opener, process exit
// and restart, and running work on the event-loop thread or on workers.
//
// Each backend (gtk/, web/, testing/) fills the protected *_impl hooks; the public calls add
// the rules every backend shares (main-thread hand-off, permission checks, state lookup).
// Nothing of GTK, WebKit or HTTP is visible here.

#include <any>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <vector>

#include "models/json.hpp"
#include "util/result.hpp"

namespace delva::host {

// --- Windows --------------------------------------------------------------------------------

struct WindowSpec {
    std::string label;       // "main", "settings", "about", "notices"
    std::string route;       // page path inside the assets: "/" (index.html), "/settings"…
    std::string title;
    int width = 800;
    int height = 600;
    int min_width = 0;
    int min_height = 0;
    bool resizable = true;
    // The secondary windows differ from the main one in these; a backend that cannot honour
    // one (a browser tab cannot be kept from minimising) carries it on to the page.
    bool visible = true;      // shown when created; a hidden window waits for show_window()
    bool minimizable = true;
    bool maximizable = true;
    bool centered = false;    // on the screen, instead of the system's or the saved placement
    bool menu_bar = true;     // false: the window shows no menu bar
    // Script run in the page before its own scripts (window globals such as
    // "__KAVON_SETTINGS_INTENT__"); empty for none.
    std::string init_script;
};

// A secondary window as the window shell makes them ("about", "settings", "notices"): hidden
// until its page shows it, fixed in size, centred on the screen, without minimise, maximise or
// menu bar.
WindowSpec secondary_window_spec(std::string label, std::string route, int width, int height);

// --- Menus as data --------------------------------------------------------------------------

// Predefined: an item the backend carries out itself (the editing commands of the focused
// web view), identified by its role instead of an id.
enum class MenuItemKind : std::uint8_t { Normal, Check, Separator, Submenu, Predefined };
enum class MenuRole : std::uint8_t { None, Undo, Redo, Cut, Copy, Paste, SelectAll };

struct MenuItem {
    std::string id;            // stable id ("go_load", "recent:/path"); empty for separators
    std::string text;          // with "&" mnemonics stripped by backends that do not use them
    MenuItemKind kind = MenuItemKind::Normal;
    bool enabled = true;
    bool checked = false;
    std::string accelerator;   // label only, e.g. "Ctrl+S"; backends never bind the key
    std::vector<MenuItem> children;  // Submenu only
    MenuRole role = MenuRole::None;  // Predefined only
    // False: the text is shown as written ("R&D_1.delva" from a file name), no "&" or "_"
    // read as a mnemonic.
    bool mnemonic = true;

    bool operator==(const MenuItem&) const = default;
};

struct MenuModel {
    std::vector<MenuItem> menus;  // top-level submenus in bar order
    bool operator==(const MenuModel&) const = default;
};

// Finds an item anywhere in the model by id (null when absent).
MenuItem* find_menu_item(MenuModel& model, std::string_view id);
const MenuItem* find_menu_item(const MenuModel& model, std::string_view id);
// The model as JSON (for GET /test/menu and the tests).
json::Value menu_to_json(const MenuModel& model);

std::string_view menu_role_name(MenuRole role);  // "undo", "selectAll"…; "" for None

// --- Keys -----------------------------------------------------------------------------------

// A key pressed inside a web view: the Windows virtual-key code of the key without Shift
// (Shift+1 is still 0x31), and the modifiers held. AltGr is reported apart from Ctrl+Alt.
struct KeyPress {
    std::uint16_t virtual_key = 0;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool altgr = false;
    bool operator==(const KeyPress&) const = default;
};

// Sees every key press of every web view on the event loop, before the page; true keeps the
// key from the page.
using KeyFilter = std::function<bool(const std::string& window, const KeyPress& key)>;

// --- Dialogs --------------------------------------------------------------------------------

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

enum class DialogKind : std::uint8_t { Open, Save, Folder, Message };

struct DialogRequest {
    DialogKind kind = DialogKind::Open;
    std::string title;
    std::vector<FileFilter> filters;
    std::string default_path;
    bool multiple = false;
    // Message dialogs
    std::string message;
    std::string message_kind;    // "info", "warning", "error"
    std::vector<std::string> buttons;  // labels; empty: a single OK
};

// The answer of a dialog: for file dialogs the chosen paths (empty when cancelled), for a
// message dialog the label of the button pressed (empty when dismissed).
struct DialogAnswer {
    std::vector<std::string> paths;
    std::string button;
    bool cancelled = true;
};

// --- Command bridge -------------------------------------------------------------------------

// Why the host itself turned a call away (the web backend answers 404 and 403 for these).
enum class Refusal : std::uint8_t { None, NotFound, NotAllowed };

// An answer made a piece at a time while it is written out, for the long lists: each call
// puts the next piece of the compact JSON into `piece` and gives true, then false once every
// piece was given. The pieces laid end to end are the answer.
using AnswerPieces = std::function<bool(std::string& piece)>;

// What a call from a page gets back: its result, or its failure (with the host's refusal,
// when the host itself turned the call away).
struct CallReply {
    bool ok = true;
    std::string json;  // compact JSON of the result or of the failure value
    Refusal refusal = Refusal::None;
    // When set, the result is these pieces and `json` is empty; only for a call whose caller
    // takes its answer in pieces (Invocation::answer_in_pieces).
    AnswerPieces pieces;
    static CallReply success(std::string compact_json) { return {true, std::move(compact_json), Refusal::None, {}}; }
    static CallReply success_in_pieces(AnswerPieces pieces) { return {true, {}, Refusal::None, std::move(pieces)}; }
    static CallReply failure(std::string compact_json) { return {false, std::move(compact_json), Refusal::None, {}}; }
    // A failure carrying a text, written as a JSON string.
    static CallReply failure_text(std::string_view text);
    // "Command {} not found" / "Command {} not allowed by ACL".
    static CallReply not_found(std::string_view command);
    static CallReply not_allowed(std::string_view command);
};

class Resolver {
public:
    explicit Resolver(std::function<void(CallReply)> deliver);
    // Delivers once; later calls are ignored.
    void resolve(CallReply reply);

private:
    std::shared_ptr<std::function<void(CallReply)>> deliver_;
    std::shared_ptr<std::atomic<bool>> done_;
};

struct Invocation {
    std::string command;
    json::Value args;          // the argument object
    bool bytes_payload = false;  // the call carried raw bytes instead of an object
    std::string window;        // label of the window whose page made the call
    // The caller writes the answer out as it comes, so a long list may come in pieces
    // (CallReply::pieces) instead of whole.
    bool answer_in_pieces = false;
    Resolver resolver{[](CallReply) {}};
};

// The application's handler: returns false when the name is not one of its commands, and
// then must not have touched the invocation.
using CommandHandler = std::function<bool(Invocation&)>;

// A plug-in's commands ("plugin:NAME|cmd" from the page). Permission is checked by the host
// before the handler sees the call.
using PluginHandler = std::function<bool(Invocation&)>;

// Per-window permissions of plug-in commands: label -> set of "plugin|command" entries.
// Host calls are named "host|NAME". The application's own commands are not subject to them.
struct Permissions {
    std::map<std::string, std::set<std::string>, std::less<>> allowed;
    bool allows(std::string_view window, std::string_view plugin, std::string_view command) const;
};

// --- Host -----------------------------------------------------------------------------------

struct AppInfo {
    std::string name = "Kavon Delva";
    std::string version = "4.2.0";
    std::string identifier = "pt.tarlo.kavon.delva";
};

struct HostConfig {
    AppInfo app;
    std::vector<WindowSpec> windows;  // created before the setup step runs
    Permissions permissions;
    unsigned workers = 0;             // 0: DELVA_WORKERS or the number of cores
    std::vector<std::string> argv;    // the command line, for restart()
};

// DELVA_WORKERS when it holds a number from 1 to 1024 (otherwise a warning), or the number of
// cores: the command workers, and the threads of an operation that splits its work.
unsigned default_worker_count();

// The largest width or height a window may be asked for.
inline constexpr int kMaxWindowExtent = 100000;

// The text with which an operation handed to the event loop fails once the loop has ended.
inline constexpr std::string_view kLoopEndedText = "the event loop is not running";

using Task = std::function<void()>;

class Host {
public:
    explicit Host(HostConfig config);
    virtual ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const HostConfig& config() const { return config_; }

    // Managed states, one per type; a second of the same type is refused (returns false).
    template <class T>
    bool manage(std::shared_ptr<T> state) {
        std::lock_guard lock(states_mutex_);
        return states_.emplace(std::type_index(typeid(T)), std::move(state)).second;
    }
    template <class T>
    std::shared_ptr<T> state() const {
        std::lock_guard lock(states_mutex_);
        auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end()) return nullptr;
        return std::any_cast<std::shared_ptr<T>>(it->second);
    }

    // Handlers, registered before run().
    void set_command_handler(CommandHandler handler);
    void add_plugin(std::string name, PluginHandler handler);
    void set_setup(std::function<Status(Host&)> setup);
    void set_menu_handler(std::function<void(Host&, const std::string& item_id)> handler);

    // Runs the event loop: creates the configured windows, runs the setup step, then serves
    // until the loop ends. Returns the exit code, or an error when the host cannot start.
    Result<int> run();

    // Entry of every call from a page: routes "plugin:NAME|cmd" and "host:cmd" (with the
    // permission check of the calling window, entries "NAME|cmd" and "host|cmd") and the
    // application's commands; rejects an unknown name with "Command {} not found" and a
    // refused one with "Command {} not allowed by ACL". Called on the event-loop thread.
    // The host's own calls and their arguments are the table in host_calls.cpp.
    void invoke(Invocation inv);

    // Events: to one window, or to every window. The payload is compact JSON.
    Status emit_to(std::string_view label, std::string_view event, std::string_view payload_json);
    Status emit_all(std::string_view event, std::string_view payload_json);

    // Windows. Safe from any thread (worker calls wait for the event loop).
    bool has_window(std::string_view label);
    std::vector<std::string> window_labels();
    Status open_window(const WindowSpec& spec);
    Status focus_window(std::string_view label);
    Status close_window(std::string_view label);    // a close request, which the page may refuse
    Status destroy_window(std::string_view label);  // no request: the window goes
    Status set_window_title(std::string_view label, std::string_view title);
    Status show_window(std::string_view label);
    Status unminimize_window(std::string_view label);  // native side only (the window shell)
    Status toggle_maximize_window(std::string_view label);
    Status set_window_size(std::string_view label, int width, int height);  // 1 to kMaxWindowExtent
    Status start_dragging_window(std::string_view label);
    Status set_window_theme(std::string_view label, std::optional<std::string> theme);  // none: follow the system

    // The window that has the keyboard focus, if any (the web backend never knows one), and
    // full screen. The web backend accepts and ignores full screen.
    std::optional<std::string> focused_window();
    Result<bool> is_fullscreen(std::string_view label);
    Status set_fullscreen(std::string_view label, bool fullscreen);

    // The key filter (one; a later one replaces it). Set before run().
    void set_key_filter(KeyFilter filter);

    // Called (on the event loop) after a window went, whoever destroyed it; the window shell
    // uses it to close its own windows when the last application window is gone.
    void add_window_destroyed_listener(std::function<void(Host&, const std::string& label)> listener);

    // Menus as data. The backend keeps its native menu in step with the model.
    Status set_menu(MenuModel model);
    MenuModel menu() const;
    // A click on a menu item (native, or a test hook): runs the menu handler on the loop.
    void menu_clicked(const std::string& item_id);

    // Native dialogs; blocks the calling thread (never call it on the event-loop thread with
    // a lock of the state held).
    DialogAnswer show_dialog(const DialogRequest& request);

    // Opens http, https, mailto and tel addresses with the system's handler; refuses others.
    Status open_url(std::string_view url);

    void exit(int code);
    void restart();

    // Threads.
    bool on_main_thread() const;
    bool loop_running() const;
    // Queues a task on the event loop; dropped once the loop ended.
    void post_to_main(Task task);
    // Runs `fn` on the event loop and waits; at once when called on the loop's thread or
    // before the loop started; fails with kLoopEndedText once the loop ended.
    Status run_on_main(const std::function<Status()>& fn);
    // Runs a task on the worker pool (commands, dialogs). A busy pool grows rather than make a
    // task wait for another one to finish.
    void spawn(Task task);
    unsigned worker_count() const;

protected:
    // Backend hooks. *_impl run on the event-loop thread unless stated otherwise.
    virtual Result<int> run_impl() = 0;  // create windows, call run_setup(), loop
    virtual Status emit_impl(std::string_view label, std::string_view event, std::string_view payload) = 0;
    virtual std::vector<std::string> window_labels_impl() = 0;
    virtual Status open_window_impl(const WindowSpec& spec) = 0;
    virtual Status focus_window_impl(std::string_view label) = 0;
    virtual Status close_window_impl(std::string_view label) = 0;
    virtual Status destroy_window_impl(std::string_view label) = 0;
    virtual Status set_window_title_impl(std::string_view label, std::string_view title) = 0;
    // Optional window operations; a backend without them accepts and ignores the call.
    virtual Status show_window_impl(std::string_view label) { return {}; }
    virtual Status unminimize_window_impl(std::string_view label) { return {}; }
    virtual Status toggle_maximize_window_impl(std::string_view label) { return {}; }
    virtual Status set_window_size_impl(std::string_view label, int width, int height) { return {}; }
    virtual Status start_dragging_window_impl(std::string_view label) { return {}; }
    virtual Status set_window_theme_impl(std::string_view label, const std::optional<std::string>& theme) { return {}; }
    virtual std::optional<std::string> focused_window_impl() { return std::nullopt; }
    virtual bool is_fullscreen_impl(std::string_view label) { return false; }
    virtual Status set_fullscreen_impl(std::string_view label, bool fullscreen) { return {}; }
    virtual Status set_menu_impl(const MenuModel& model) = 0;
    virtual DialogAnswer show_dialog_impl(const DialogRequest& request) = 0;  // any thread
    virtual Status open_url_impl(std::string_view url) = 0;                  // any thread
    virtual void post_impl(Task task) = 0;                                   // any thread
    virtual void exit_impl(int code) = 0;
    virtual void restart_impl() = 0;
    // Host calls that one backend offers beyond the shared table ("host:NAME"), such as the
    // scripted dialogs of a test run; false when it has none of that name. Any thread.
    virtual bool backend_call_impl(Invocation& inv, std::string_view name) { return false; }

    // For backends. Call set_main_thread() on the loop's thread before anything else, then
    // run_setup() (its failure, "Failed to setup app: {}", ends run_impl with that error), and
    // mark_loop_ended() once the loop stopped: it fails every worker still waiting on the loop.
    Status run_setup();
    void set_main_thread();
    void mark_loop_ended();
    // The user asked to close a window: the page decides, so the window gets the event
    // "window-close-requested" (payload null) instead of closing. close_window_impl does the
    // same for a close requested by the program.
    Status request_close(std::string_view label);
    // A key pressed in a window's web view, on the event loop: true when the filter keeps it
    // from the page.
    bool filter_key(const std::string& window, const KeyPress& key);
    // After a window went (destroy_window_impl, or the system closed it).
    void notify_window_destroyed(const std::string& label);
    // Backends call this first in their destructor: no worker may run a hook of a half
    // destroyed backend. Waits for the running tasks.
    void stop_workers();

private:
    struct MainCall;
    bool host_call(Invocation& inv, std::string_view name);
    Status with_window(std::string_view label, const std::function<Status()>& fn);

    HostConfig config_;
    mutable std::mutex states_mutex_;
    std::map<std::type_index, std::any> states_;
    CommandHandler command_handler_;
    std::map<std::string, PluginHandler, std::less<>> plugins_;
    std::function<Status(Host&)> setup_;
    std::function<void(Host&, const std::string&)> menu_handler_;
    KeyFilter key_filter_;
    mutable std::mutex menu_mutex_;
    MenuModel menu_;
    std::vector<std::function<void(Host&, const std::string&)>> destroyed_listeners_;
    std::atomic<std::thread::id> main_thread_{};
    std::atomic<bool> loop_started_{false};
    std::atomic<bool> loop_ended_{false};
    std::mutex calls_mutex_;
    std::set<std::shared_ptr<MainCall>> waiting_calls_;
    class WorkerPool;
    std::unique_ptr<WorkerPool> workers_;
};

}  // namespace delva::host

/*
 * Holds the part of the host that does not depend on a backend: it moves work onto the event
 * loop's thread, routes calls from pages and checks arguments before handing over to the functions
 * ending in _impl. Most window functions go through run_on_main, which blocks other threads until
 * the loop has run the step. Replies travel through a Resolver, whose copies share one "already
 * answered" flag. The backend must call set_main_thread on the loop's thread when it starts and
 * mark_loop_ended when it stops, or threads waiting in run_on_main could hang.
 */
#include "host/core/host.hpp"

#include <fmt/core.h>
#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <exception>

#include "host/core/log.hpp"
#include "host/core/opener.hpp"
#include "host/core/thread_pool.hpp"

namespace delva::host {
namespace {

constexpr std::string_view kTarget = "delva_host";

}  // namespace

unsigned default_worker_count() {
    if (const char* env = std::getenv("DELVA_WORKERS")) {
        char* end = nullptr;
        unsigned long n = std::strtoul(env, &end, 10);
        // The whole text has to be a number: "8" is taken, while "8x" and an empty text are not.
        // "-1" is wrapped by strtoul to a huge value, which the upper limit rejects.
        if (end != env && *end == '\0' && n > 0 && n <= 1024) return static_cast<unsigned>(n);
        log::warn(kTarget, "DELVA_WORKERS={} ignored: not a number from 1 to 1024", env);
    }
    unsigned n = std::thread::hardware_concurrency();
    // The standard lets hardware_concurrency return 0 when the count is unknown; 4 workers are
    // used then.
    return n == 0 ? 4 : n;
}

// --- Windows -----------------------------------------------------------------------------------

WindowSpec secondary_window_spec(std::string label, std::string route, int width, int height) {
    WindowSpec spec;
    spec.label = std::move(label);
    spec.route = std::move(route);
    spec.width = width;
    spec.height = height;
    spec.resizable = false;
    spec.visible = false;
    spec.minimizable = false;
    spec.maximizable = false;
    spec.centered = true;
    spec.menu_bar = false;
    return spec;
}

// --- Replies ----------------------------------------------------------------------------------

CallReply CallReply::failure_text(std::string_view text) {
    // System texts (paths, OS errors) may carry invalid UTF-8, which no JSON string may hold.
    return failure(json::write_compact(json::json_string_value(json::repair_utf8(text))));
}

CallReply CallReply::not_found(std::string_view command) {
    CallReply a = failure_text(fmt::format("Command {} not found", command));
    a.refusal = Refusal::NotFound;
    return a;
}

CallReply CallReply::not_allowed(std::string_view command) {
    CallReply a = failure_text(fmt::format("Command {} not allowed by ACL", command));
    a.refusal = Refusal::NotAllowed;
    return a;
}

Resolver::Resolver(std::function<void(CallReply)> deliver)
    : deliver_(std::make_shared<std::function<void(CallReply)>>(std::move(deliver))),
      done_(std::make_shared<std::atomic<bool>>(false)) {}

void Resolver::resolve(CallReply reply) {
    // The exchange lets exactly one caller through, whichever copy or thread it uses; later
    // replies are dropped. This lets invoke send "not found" after a handler returns false without
    // risking a second answer.
    if (done_->exchange(true)) return;
    if (*deliver_) (*deliver_)(std::move(reply));
}

// A window without an entry is allowed nothing. Entries have the form "plugin|command", without
// the "plugin:" prefix that the page's call carries.
bool Permissions::allows(std::string_view window, std::string_view plugin, std::string_view command) const {
    auto it = allowed.find(window);
    if (it == allowed.end()) return false;
    return it->second.count(fmt::format("{}|{}", plugin, command)) > 0;
}

// --- Worker pool --------------------------------------------------------------------------------

class Host::WorkerPool : public ElasticThreadPool {
public:
    explicit WorkerPool(unsigned resident)
        : ElasticThreadPool(Options{resident, true, 1024, "delva-worker", "task"}) {}
};

// --- Calls handed to the event loop ------------------------------------------------------------

struct Host::MainCall {
    // Shared by the thread waiting in run_on_main and whoever answers it. The flag claimed decides
    // between the posted task and mark_loop_ended, so just one of them finishes the call; done
    // tells the waiter that status is set.
    std::mutex mutex;
    std::condition_variable cv;
    bool claimed = false;
    bool done = false;
    Status status;

    bool claim() {
        std::lock_guard lock(mutex);
        if (claimed) return false;
        claimed = true;
        return true;
    }
    // Setting status and done under the mutex means the waiter cannot check done, miss the change
    // and then sleep through the notification. Call it only after claim has returned true.
    void finish(Status s) {
        std::lock_guard lock(mutex);
        status = std::move(s);
        done = true;
        cv.notify_all();
    }
};

// --- Host ---------------------------------------------------------------------------------------

Host::Host(HostConfig config)
    : config_(std::move(config)),
      workers_(std::make_unique<WorkerPool>(config_.workers ? config_.workers : default_worker_count())) {}

Host::~Host() { stop_workers(); }

void Host::stop_workers() {
    if (workers_) workers_->stop();
}

unsigned Host::worker_count() const { return workers_->resident(); }

void Host::set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }
// A second handler under the same name replaces the first.
void Host::add_plugin(std::string name, PluginHandler handler) { plugins_[std::move(name)] = std::move(handler); }
void Host::set_setup(std::function<Status(Host&)> setup) { setup_ = std::move(setup); }
void Host::set_menu_handler(std::function<void(Host&, const std::string&)> handler) {
    menu_handler_ = std::move(handler);
}
void Host::set_key_filter(KeyFilter filter) { key_filter_ = std::move(filter); }

// A filter that throws gives the same answer as no filter at all, and the exception does not reach
// the backend's event code.
bool Host::filter_key(const std::string& window, const KeyPress& key) {
    if (!key_filter_) return false;
    try {
        return key_filter_(window, key);
    } catch (const std::exception& e) {
        log::error(kTarget, "falha no filtro de teclas: {}", e.what());
        return false;
    }
}

void Host::add_window_destroyed_listener(std::function<void(Host&, const std::string&)> listener) {
    destroyed_listeners_.push_back(std::move(listener));
}

Result<int> Host::run() {
    try {
        return run_impl();
    } catch (const std::exception& e) {
        // Threads blocked in run_on_main are released before the failure is returned; with the
        // loop gone, nothing else would wake them.
        mark_loop_ended();
        return fail(std::string(e.what()));
    }
}

// A setup that returns a failure and one that throws end in the same text, so the caller handles
// just one kind of error.
Status Host::run_setup() {
    if (!setup_) return {};
    Status status;
    try {
        status = setup_(*this);
    } catch (const std::exception& e) {
        status = fail(std::string(e.what()));
    }
    if (!status) return fail(fmt::format("Failed to setup app: {}", status.error()));
    return {};
}

// Records the calling thread as the loop's thread, so it must run there. Until then run_on_main
// executes its function directly on the caller's thread, which lets code use it before the loop
// exists.
void Host::set_main_thread() {
    main_thread_ = std::this_thread::get_id();
    loop_started_ = true;
}

void Host::mark_loop_ended() {
    std::set<std::shared_ptr<MainCall>> waiting;
    {
        // The flag is set and the set is emptied under the lock that run_on_main holds while
        // adding a call. A call is therefore either in this set or sees the flag; none can slip in
        // between and wait forever.
        std::lock_guard lock(calls_mutex_);
        loop_ended_ = true;
        waiting.swap(waiting_calls_);
    }
    for (const auto& call : waiting) {
        // A call whose task is already running has been claimed and finishes with its own result;
        // the others fail here. This happens outside calls_mutex_, which the woken threads take
        // next.
        if (call->claim()) call->finish(fail(std::string(kLoopEndedText)));
    }
}

bool Host::on_main_thread() const { return loop_started_ && main_thread_.load() == std::this_thread::get_id(); }

bool Host::loop_running() const { return loop_started_ && !loop_ended_; }

void Host::post_to_main(Task task) {
    // A task posted after the loop has ended is dropped without notice. Callers that need to know
    // use run_on_main, which returns a failure instead.
    if (loop_ended_) return;
    post_impl(std::move(task));
}

Status Host::run_on_main(const std::function<Status()>& fn) {
    if (loop_ended_) return fail(std::string(kLoopEndedText));
    // On the loop's own thread the function has to run directly: posting it and waiting would
    // block the very thread that should execute it. An exception then passes to the caller,
    // whereas on the posted path it becomes a failed status.
    if (!loop_started_ || on_main_thread()) return fn();
    auto call = std::make_shared<MainCall>();
    {
        std::lock_guard lock(calls_mutex_);
        // Checked again under the lock because the loop may have ended since the first test;
        // without this the call could join the set after it was emptied.
        if (loop_ended_) return fail(std::string(kLoopEndedText));
        waiting_calls_.insert(call);
    }
    post_impl([call, fn] {
        // The task may still be queued after mark_loop_ended has answered the call and its caller
        // has returned. The functions passed in often capture the caller's locals by reference, so
        // a task that fails to claim must not run fn.
        if (!call->claim()) return;
        Status s;
        try {
            s = fn();
        } catch (const std::exception& e) {
            s = fail(std::string(e.what()));
        }
        call->finish(std::move(s));
    });
    {
        std::unique_lock lock(call->mutex);
        // Waits without a time limit, so a caller must not hold a lock that the loop's thread
        // needs in order to reach or run the task.
        call->cv.wait(lock, [&] { return call->done; });
    }
    std::lock_guard lock(calls_mutex_);
    // Does nothing when mark_loop_ended has already emptied the set. The status can be read
    // without the call's mutex because its one writer has finished.
    waiting_calls_.erase(call);
    return call->status;
}

// Returns at once. A task refused by a stopped pool is logged and lost; the caller is not told.
void Host::spawn(Task task) {
    if (!workers_->submit(std::move(task))) log::error(kTarget, "task refused: the worker pool has stopped");
}

// --- Calls from pages ---------------------------------------------------------------------------

void Host::invoke(Invocation inv) {
    // A copy, so the views cut from it below and the "not found" reply do not depend on inv after
    // a handler has had it.
    const std::string name = inv.command;
    std::string_view n = name;
    if (n.substr(0, 7) == "plugin:") {
        std::string_view rest = n.substr(7);
        auto bar = rest.find('|');
        if (bar == std::string_view::npos) return inv.resolver.resolve(CallReply::not_found(name));
        std::string_view plugin = rest.substr(0, bar);
        // For "plugin:a|b" the rest is "a|b", which gives plugin "a" and command "b". A name
        // without the bar matches no plugin and is answered as not found.
        std::string_view command = rest.substr(bar + 1);
        auto it = plugins_.find(plugin);
        if (it == plugins_.end()) return inv.resolver.resolve(CallReply::not_found(name));
        // Comes after the plugin lookup and before the handler: an unknown plugin is reported as
        // not found, while a command missing from the table is reported as not allowed even if the
        // plugin does not have it.
        if (!config_.permissions.allows(inv.window, plugin, command)) {
            return inv.resolver.resolve(CallReply::not_allowed(name));
        }
        Resolver resolver = inv.resolver;
        // False means that the handler does not know the command. By returning true it takes over
        // the duty to resolve the call, which it may do later through a copy of the resolver.
        if (!it->second(inv)) resolver.resolve(CallReply::not_found(name));
        return;
    }
    if (n.substr(0, 5) == "host:") {
        Resolver resolver = inv.resolver;
        if (!host_call(inv, n.substr(5))) resolver.resolve(CallReply::not_found(name));
        return;
    }
    Resolver resolver = inv.resolver;
    if (command_handler_ && command_handler_(inv)) return;
    resolver.resolve(CallReply::not_found(name));
}

// --- Events -------------------------------------------------------------------------------------

Status Host::emit_to(std::string_view label, std::string_view event, std::string_view payload_json) {
    return with_window(label, [&] { return emit_impl(label, event, payload_json); });
}

Status Host::emit_all(std::string_view event, std::string_view payload_json) {
    return run_on_main([&]() -> Status {
        Status first;
        for (const auto& label : window_labels_impl()) {
            auto s = emit_impl(label, event, payload_json);
            // A failing window does not keep the event from the rest; the first failure is kept
            // and returned at the end. All windows are served within one step of the loop.
            if (!s && first) first = std::move(s);
        }
        return first;
    });
}

// --- Windows ------------------------------------------------------------------------------------

Status Host::with_window(std::string_view label, const std::function<Status()>& fn) {
    // The label is checked and fn is run in the same step on the loop's thread, so no other task
    // of the loop can remove the window in between.
    return run_on_main([&]() -> Status {
        auto labels = window_labels_impl();
        if (std::find(labels.begin(), labels.end(), label) == labels.end()) {
            return fail(fmt::format("window {} not found", label));
        }
        return fn();
    });
}

bool Host::has_window(std::string_view label) {
    auto labels = window_labels();
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

// The status is ignored, so after the loop has ended the list is empty and has_window answers
// false.
std::vector<std::string> Host::window_labels() {
    std::vector<std::string> labels;
    (void)run_on_main([&]() -> Status {
        labels = window_labels_impl();
        return {};
    });
    return labels;
}

Status Host::open_window(const WindowSpec& spec) {
    // The test for a duplicate label and the opening share one step, so two threads asking for the
    // same label cannot both pass the test.
    return run_on_main([&]() -> Status {
        auto labels = window_labels_impl();
        if (std::find(labels.begin(), labels.end(), spec.label) != labels.end()) {
            return fail(fmt::format("a window with label `{}` already exists", spec.label));
        }
        return open_window_impl(spec);
    });
}

Status Host::focus_window(std::string_view label) {
    return with_window(label, [&] { return focus_window_impl(label); });
}
Status Host::close_window(std::string_view label) {
    return with_window(label, [&] { return close_window_impl(label); });
}
Status Host::destroy_window(std::string_view label) {
    return with_window(label, [&] { return destroy_window_impl(label); });
}
Status Host::set_window_title(std::string_view label, std::string_view title) {
    return with_window(label, [&] { return set_window_title_impl(label, title); });
}
Status Host::show_window(std::string_view label) {
    return with_window(label, [&] { return show_window_impl(label); });
}

Status Host::unminimize_window(std::string_view label) {
    return with_window(label, [&] { return unminimize_window_impl(label); });
}
Status Host::toggle_maximize_window(std::string_view label) {
    return with_window(label, [&] { return toggle_maximize_window_impl(label); });
}
Status Host::set_window_size(std::string_view label, int width, int height) {
    // Refused before the loop is involved, so a bad size is reported even for a window that does
    // not exist.
    if (width <= 0 || height <= 0 || width > kMaxWindowExtent || height > kMaxWindowExtent) return fail(fmt::format("invalid window size {} x {}", width, height));
    return with_window(label, [&] { return set_window_size_impl(label, width, height); });
}
Status Host::start_dragging_window(std::string_view label) {
    return with_window(label, [&] { return start_dragging_window_impl(label); });
}
Status Host::set_window_theme(std::string_view label, std::optional<std::string> theme) {
    if (theme && *theme != "light" && *theme != "dark") return fail(fmt::format("unknown theme {}", *theme));
    return with_window(label, [&] { return set_window_theme_impl(label, theme); });
}

std::optional<std::string> Host::focused_window() {
    std::optional<std::string> focused;
    (void)run_on_main([&]() -> Status {
        focused = focused_window_impl();
        return {};
    });
    return focused;
}

Result<bool> Host::is_fullscreen(std::string_view label) {
    bool fullscreen = false;
    // A failure is passed on rather than read as "not fullscreen", so a missing window can be told
    // from a normal one.
    DELVA_TRY_VOID(with_window(label, [&]() -> Status {
        fullscreen = is_fullscreen_impl(label);
        return {};
    }));
    return fullscreen;
}

Status Host::set_fullscreen(std::string_view label, bool fullscreen) {
    return with_window(label, [&] { return set_fullscreen_impl(label, fullscreen); });
}

// Only sends the event and closes nothing itself. Unlike emit_to, it neither moves to the loop's
// thread nor checks the label, so it belongs on that thread with an existing window.
Status Host::request_close(std::string_view label) { return emit_impl(label, "window-close-requested", "null"); }

// Listeners run in the order they were added, on the calling thread; one that throws is logged and
// the next still runs.
void Host::notify_window_destroyed(const std::string& label) {
    for (const auto& listener : destroyed_listeners_) {
        try {
            listener(*this, label);
        } catch (const std::exception& e) {
            log::error(kTarget, "handling the end of window {} failed: {}", label, e.what());
        }
    }
}

// --- Menus --------------------------------------------------------------------------------------

Status Host::set_menu(MenuModel model) {
    return run_on_main([&]() -> Status {
        // The backend takes the menu first; if it fails, the function returns here and menu()
        // keeps giving the previous model.
        DELVA_TRY_VOID(set_menu_impl(model));
        std::lock_guard lock(menu_mutex_);
        menu_ = std::move(model);
        return {};
    });
}

// Returns a copy made under the lock, so other threads can read it while set_menu replaces the
// model.
MenuModel Host::menu() const {
    std::lock_guard lock(menu_mutex_);
    return menu_;
}

void Host::menu_clicked(const std::string& item_id) {
    // The id is captured by value because the task may run after the caller's string is gone. The
    // handler runs on the loop's thread in either case below.
    auto run = [this, item_id] {
        if (!menu_handler_) return;
        try {
            menu_handler_(*this, item_id);
        } catch (const std::exception& e) {
            log::error(kTarget, "menu item {} failed: {}", item_id, e.what());
        }
    };
    if (on_main_thread()) {
        run();
    } else {
        post_to_main(std::move(run));
    }
}

// --- Dialogs, opener, process -------------------------------------------------------------------

DialogAnswer Host::show_dialog(const DialogRequest& request) { return show_dialog_impl(request); }

Status Host::open_url(std::string_view url) {
    if (!is_openable_url(url)) return fail(fmt::format("Not allowed to open url {}", url));
    return open_url_impl(url);
}

void Host::exit(int code) {
    // Before the loop starts there is nothing to post to, so the backend is called directly. From
    // another thread the call returns before the exit has happened; restart follows the same
    // pattern.
    if (on_main_thread() || !loop_started_) {
        exit_impl(code);
    } else {
        post_to_main([this, code] { exit_impl(code); });
    }
}

void Host::restart() {
    if (on_main_thread() || !loop_started_) {
        restart_impl();
    } else {
        post_to_main([this] { restart_impl(); });
    }
}

}  // namespace delva::host

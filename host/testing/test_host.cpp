/*
 * Implements a host without a display: windows, focus, menus and dialogs are plain records that
 * the hooks write and a test reads back. The records are guarded by mutex_, because in threaded
 * mode the loop thread writes them while the test thread reads. In Inline mode the test's own
 * thread is the main thread, and tasks run only while something pumps the loop, so the waiting
 * methods pump it themselves. Otherwise a thread runs the loop and the test waits on futures or
 * the condition variable. Dialog answers are queued before the code under test asks for them.
 */
#include "host/testing/test_host.hpp"

#include <fmt/core.h>
#include <pthread.h>

#include <algorithm>

namespace delva::host::testing {

HostConfig TestHost::default_config() {
    HostConfig config;
    WindowSpec main;
    main.label = "main";
    main.route = "/";
    main.title = config.app.name;
    main.width = 1200;
    main.height = 800;
    config.windows.push_back(main);
    return config;
}

TestHost::TestHost(HostConfig config) : Host(std::move(config)) {}

TestHost::~TestHost() {
    // The loop ends before the workers are stopped, and both happen while the members that the
    // hooks use still exist.
    if (started_) (void)stop();
    stop_workers();
}

void TestHost::create_windows() {
    std::lock_guard lock(mutex_);
    for (const auto& spec : config().windows) {
        windows_.push_back(spec);
        titles_[spec.label] = spec.title;
        if (spec.visible) visible_.insert(spec.label);
        // The first visible window of the config gets the focus; with none visible, nothing has
        // it.
        if (spec.visible && !focused_) focused_ = spec.label;
    }
}

Status TestHost::start(LoopMode mode) {
    if (started_) return fail("test host already started");
    mode_ = mode;
    started_ = true;
    // Inline makes the caller the main thread and runs only the setup here. Tasks posted later
    // wait for pump(), or for a method that pumps.
    if (mode == LoopMode::Inline) {
        set_main_thread();
        create_windows();
        Status s = run_setup();
        if (!s) mark_loop_ended();
        return s;
    }
    return start_loop_thread();
}

Status TestHost::start_loop_thread() {
    // Carries the setup's status from the loop thread to start_loop_thread(), which blocks on it,
    // so that start() reports a failed setup in either mode.
    auto ready = std::make_shared<std::promise<Status>>();
    auto setup_done = ready->get_future();
    thread_ = std::thread([this, ready] {
        pthread_setname_np(pthread_self(), "main");
        set_main_thread();
        create_windows();
        Status s = run_setup();
        ready->set_value(s);
        if (!s) {
            mark_loop_ended();
            // result_ needs no lock: the loop thread writes it, and stop() reads it after joining
            // that thread.
            result_ = fail(s.error());
            return;
        }
        int code = loop_.run();
        mark_loop_ended();
        result_ = code;
    });
    Status s = setup_done.get();
    if (!s) {
        // After a failed setup the thread is already returning. Joining it and clearing started_
        // leaves the host as if never started, so the destructor does not call stop().
        thread_.join();
        started_ = false;
    }
    return s;
}

// The result is the code given to exit_impl in Inline mode, or 0 if there was none, and what the
// loop returned in threaded mode. A second call fails, because started_ is cleared first.
Result<int> TestHost::stop() {
    if (!started_) return fail("test host not started");
    started_ = false;
    if (mode_ == LoopMode::Inline) {
        loop_.quit(0);
        mark_loop_ended();
        std::lock_guard lock(mutex_);
        return exit_code_.value_or(0);
    }
    loop_.quit(0);
    if (thread_.joinable()) thread_.join();
    if (!result_) return fail("test host loop did not run");
    Result<int> r = *result_;
    return r;
}

bool TestHost::pump(std::chrono::milliseconds wait) { return loop_.run_pending(wait); }

void TestHost::wait_idle() {
    // Inline pumps until a pass finds nothing more to run. In threaded mode an empty task is sent
    // through the main thread and waited for.
    if (mode_ == LoopMode::Inline) {
        while (pump()) {
        }
        return;
    }
    (void)run_on_main([] { return Status(); });
}

// --- Calls -----------------------------------------------------------------------------------

CallReply TestHost::call(std::string_view command, std::string_view args_json, std::string_view window,
                      std::chrono::milliseconds timeout) {
    auto args = json::parse(args_json);
    // Bad JSON comes back as a failed reply, and the command is never invoked.
    if (!args) return CallReply::failure_text(fmt::format("test call args are not JSON: {}", args.error().to_string()));
    Invocation inv;
    inv.command = std::string(command);
    inv.args = std::move(args).value();
    inv.window = std::string(window);
    return call_invocation(std::move(inv), timeout);
}

CallReply TestHost::call_bytes(std::string_view command, std::string_view window, std::chrono::milliseconds timeout) {
    Invocation inv;
    inv.command = std::string(command);
    inv.args = json::Value::object();
    inv.bytes_payload = true;
    inv.window = std::string(window);
    return call_invocation(std::move(inv), timeout);
}

CallReply TestHost::call_invocation(Invocation inv, std::chrono::milliseconds timeout) {
    // Shared with the resolver, so that an answer arriving after the timeout still has a living
    // promise to go to.
    auto promise = std::make_shared<std::promise<CallReply>>();
    auto future = promise->get_future();
    inv.resolver = Resolver([promise](CallReply a) { promise->set_value(std::move(a)); });
    // Copied now because inv is moved away below and the timeout texts need the name.
    std::string name = inv.command;
    // A loop that has ended would never run the posted task; failing at once spares the test the
    // whole timeout.
    if (started_ && !loop_running()) return CallReply::failure_text(kLoopEndedText);
    // Before start() there is no loop to post to, so the command is invoked on the calling thread,
    // as in Inline mode.
    if (!started_ || mode_ == LoopMode::Inline) {
        invoke(std::move(inv));
    } else {
        post_to_main([this, inv]() mutable { invoke(std::move(inv)); });
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    if (started_ && mode_ == LoopMode::Inline) {
        // Nobody else runs the loop in Inline mode, so this wait drives it in slices of 2 ms.
        // Readiness is looked at before the deadline: a command that answered at once succeeds
        // even with a timeout of 0.
        while (future.wait_for(0ms) != std::future_status::ready) {
            if (std::chrono::steady_clock::now() > deadline) {
                return CallReply::failure_text(fmt::format("test call {} timed out", name));
            }
            pump(2ms);
        }
    } else if (future.wait_until(deadline) != std::future_status::ready) {
        return CallReply::failure_text(fmt::format("test call {} timed out", name));
    }
    return future.get();
}

// --- Records ---------------------------------------------------------------------------------

std::vector<RecordedEvent> TestHost::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<RecordedEvent> TestHost::events_named(std::string_view event) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedEvent> out;
    for (const auto& e : events_) {
        if (e.event == event) out.push_back(e);
    }
    return out;
}

std::vector<RecordedEvent> TestHost::events_to(std::string_view window) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedEvent> out;
    for (const auto& e : events_) {
        if (e.window == window) out.push_back(e);
    }
    return out;
}

void TestHost::clear_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

// Counts events already recorded as well as new ones: with two on record, a count of 2 returns at
// once. Call clear_events() first to wait for fresh ones only.
bool TestHost::wait_for_event(std::string_view event, std::size_t count, std::chrono::milliseconds timeout) {
    // Reads events_, so it must be called with mutex_ held.
    auto enough = [&] {
        return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(),
                                                      [&](const RecordedEvent& e) { return e.event == event; })) >= count;
    };
    auto deadline = std::chrono::steady_clock::now() + timeout;
    if (started_ && mode_ == LoopMode::Inline) {
        for (;;) {
            {
                // The lock ends before pump(), since a task run there may emit an event, and
                // emit_impl takes the same mutex.
                std::lock_guard lock(mutex_);
                if (enough()) return true;
            }
            if (std::chrono::steady_clock::now() > deadline) return false;
            pump(2ms);
        }
    }
    std::unique_lock lock(mutex_);
    // The wait gives up mutex_ while it sleeps, which lets emit_impl add the event and wake it.
    return events_cv_.wait_until(lock, deadline, enough);
}

std::vector<std::string> TestHost::open_windows() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& w : windows_) out.push_back(w.label);
    return out;
}

std::optional<WindowSpec> TestHost::window_spec(std::string_view label) const {
    std::lock_guard lock(mutex_);
    for (const auto& w : windows_) {
        if (w.label == label) return w;
    }
    return std::nullopt;
}

std::string TestHost::window_title(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto it = titles_.find(label);
    return it == titles_.end() ? std::string() : it->second;
}

std::vector<std::string> TestHost::focus_requests() const {
    std::lock_guard lock(mutex_);
    return focus_requests_;
}

// Holds the closes asked for through close_window_impl; user_close goes straight to request_close
// and leaves no entry.
std::vector<std::string> TestHost::close_requests() const {
    std::lock_guard lock(mutex_);
    return close_requests_;
}

Status TestHost::user_close(std::string_view label) {
    return run_on_main([&]() -> Status {
        // window_spec releases mutex_ before it returns, so request_close runs unlocked and can
        // lead to hooks that lock it.
        if (!window_spec(label)) return fail(fmt::format("window {} not found", label));
        return request_close(label);
    });
}

// Answers are used up in the order they were queued, one for each dialog shown.
void TestHost::queue_dialog(DialogAnswer answer) {
    std::lock_guard lock(mutex_);
    dialog_answers_.push_back(std::move(answer));
}

void TestHost::queue_paths(std::vector<std::string> paths) {
    DialogAnswer a;
    a.paths = std::move(paths);
    // An empty list stands for a chooser that was dismissed.
    a.cancelled = a.paths.empty();
    queue_dialog(std::move(a));
}

void TestHost::queue_button(std::string label) {
    DialogAnswer a;
    a.button = std::move(label);
    // Must be set: a default DialogAnswer is a cancelled one, which is what queue_cancel relies
    // on.
    a.cancelled = false;
    queue_dialog(std::move(a));
}

void TestHost::queue_cancel() { queue_dialog(DialogAnswer{}); }

std::vector<DialogRequest> TestHost::dialog_requests() const {
    std::lock_guard lock(mutex_);
    return dialog_requests_;
}

Status TestHost::click(std::string_view item_id) {
    // Kept in a local because item points into it.
    MenuModel model = menu();
    const MenuItem* item = find_menu_item(model, item_id);
    if (!item) return fail(fmt::format("menu item {} not found", item_id));
    if (!item->enabled) return fail(fmt::format("menu item {} is disabled", item_id));
    std::string id(item_id);
    return run_on_main([&]() -> Status {
        menu_clicked(id);
        return {};
    });
}

std::vector<std::string> TestHost::opened_urls() const {
    std::lock_guard lock(mutex_);
    return opened_urls_;
}

std::optional<int> TestHost::exit_code() const {
    std::lock_guard lock(mutex_);
    return exit_code_;
}

int TestHost::restart_requests() const {
    std::lock_guard lock(mutex_);
    return restart_requests_;
}

// --- Hooks -----------------------------------------------------------------------------------

Result<int> TestHost::run_impl() {
    // run() called directly by a test: the calling thread is the loop's.
    set_main_thread();
    // As in start(), the windows exist before run_setup(), so setup code can already find them.
    create_windows();
    started_ = true;
    DELVA_TRY_VOID(run_setup());
    int code = loop_.run();
    mark_loop_ended();
    return code;
}

Status TestHost::emit_impl(std::string_view label, std::string_view event, std::string_view payload) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(label), std::string(event), std::string(payload)});
    }
    // Wakes wait_for_event after the lock is released, so that the waiter can take it straight
    // away.
    events_cv_.notify_all();
    return {};
}

std::vector<std::string> TestHost::window_labels_impl() { return open_windows(); }

Status TestHost::open_window_impl(const WindowSpec& spec) {
    std::lock_guard lock(mutex_);
    windows_.push_back(spec);
    titles_[spec.label] = spec.title;
    // Clears what an earlier window of the same label may have left. Unlike create_windows,
    // opening a window here does not move the focus.
    minimized_.erase(spec.label);
    if (spec.visible) {
        visible_.insert(spec.label);
    } else {
        visible_.erase(spec.label);
    }
    return {};
}

Status TestHost::focus_window_impl(std::string_view label) {
    std::lock_guard lock(mutex_);
    focus_requests_.emplace_back(label);
    focused_ = std::string(label);
    window_operations_.push_back(fmt::format("focus:{}", label));
    // As on the desktop: a window given the focus comes back from the task bar and shows.
    minimized_.erase(std::string(label));
    visible_.insert(std::string(label));
    return {};
}

Status TestHost::show_window_impl(std::string_view label) {
    std::lock_guard lock(mutex_);
    // Showing leaves minimized_ alone, so a window can be both visible and minimized until it is
    // focused or unminimized.
    window_operations_.push_back(fmt::format("show:{}", label));
    visible_.insert(std::string(label));
    focused_ = std::string(label);  // shown windows take the focus, as on the desktop
    return {};
}

Status TestHost::unminimize_window_impl(std::string_view label) {
    std::lock_guard lock(mutex_);
    window_operations_.push_back(fmt::format("unminimize:{}", label));
    minimized_.erase(std::string(label));
    return {};
}

bool TestHost::window_visible(std::string_view label) const {
    std::lock_guard lock(mutex_);
    return visible_.count(label) > 0;
}

bool TestHost::window_minimized(std::string_view label) const {
    std::lock_guard lock(mutex_);
    return minimized_.count(label) > 0;
}

void TestHost::user_minimize(std::string_view label) {
    std::lock_guard lock(mutex_);
    minimized_.insert(std::string(label));
}

// Focus, show and unminimize calls share one list, so a test can check their order, such as
// "unminimize:main" before "focus:main".
std::vector<std::string> TestHost::window_operations() const {
    std::lock_guard lock(mutex_);
    return window_operations_;
}

Status TestHost::close_window_impl(std::string_view label) {
    {
        std::lock_guard lock(mutex_);
        // Recorded in a scope of its own: request_close may go on to destroy the window, and
        // destroy_window_impl locks mutex_ again.
        close_requests_.emplace_back(label);
    }
    return request_close(label);
}

Status TestHost::destroy_window_impl(std::string_view label) {
    bool last = false;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(windows_, [&](const WindowSpec& w) { return w.label == label; });
        titles_.erase(std::string(label));
        visible_.erase(std::string(label));
        minimized_.erase(std::string(label));
        fullscreen_.erase(std::string(label));
        // The focus passes to no other window; it stays empty until one is focused or shown.
        if (focused_ == label) focused_.reset();
        last = windows_.empty();
    }
    // Called without the lock, as its handlers may call back into the host. They may also open a
    // new window, which is why the labels are asked for again before the loop is ended.
    notify_window_destroyed(std::string(label));
    // As with a desktop toolkit, the run ends with its last window.
    if (last && window_labels_impl().empty()) {
        loop_.quit(0);
        // Inline has no thread returning from loop_.run() to mark the end, so it is marked here.
        if (mode_ == LoopMode::Inline) mark_loop_ended();
    }
    return {};
}

Status TestHost::set_window_title_impl(std::string_view label, std::string_view title) {
    std::lock_guard lock(mutex_);
    titles_[std::string(label)] = std::string(title);
    return {};
}

// Nothing to draw: click() reads the model through menu().
Status TestHost::set_menu_impl(const MenuModel&) { return {}; }

std::optional<std::string> TestHost::focused_window_impl() {
    std::lock_guard lock(mutex_);
    return focused_;
}

bool TestHost::is_fullscreen_impl(std::string_view label) {
    std::lock_guard lock(mutex_);
    return fullscreen_.count(label) > 0;
}

Status TestHost::set_fullscreen_impl(std::string_view label, bool fullscreen) {
    std::lock_guard lock(mutex_);
    if (fullscreen) {
        fullscreen_.insert(std::string(label));
    } else {
        fullscreen_.erase(std::string(label));
    }
    return {};
}

bool TestHost::press_key(std::string_view window, KeyPress key) {
    // Stays false if the task never runs, which reads as a key left to the page.
    bool kept = false;
    std::string label(window);
    (void)run_on_main([&]() -> Status {
        kept = filter_key(label, key);
        return {};
    });
    return kept;
}

// An empty label means that no window of the host has the focus. Nothing is added to
// focus_requests_, which holds only what the host asked for.
void TestHost::user_focus(std::optional<std::string> label) {
    std::lock_guard lock(mutex_);
    focused_ = std::move(label);
}

bool TestHost::window_fullscreen(std::string_view label) const {
    std::lock_guard lock(mutex_);
    return fullscreen_.count(label) > 0;
}

DialogAnswer TestHost::show_dialog_impl(const DialogRequest& request) {
    std::lock_guard lock(mutex_);
    dialog_requests_.push_back(request);
    // Never blocks: with no answer queued the dialog counts as cancelled, though its request is
    // still on record.
    if (dialog_answers_.empty()) return DialogAnswer{};
    DialogAnswer a = std::move(dialog_answers_.front());
    dialog_answers_.pop_front();
    return a;
}

Status TestHost::open_url_impl(std::string_view url) {
    std::lock_guard lock(mutex_);
    opened_urls_.emplace_back(url);
    return {};
}

void TestHost::post_impl(Task task) { loop_.post(std::move(task)); }

void TestHost::exit_impl(int code) {
    {
        std::lock_guard lock(mutex_);
        // Stored before the loop quits, so that a test that sees the loop end also finds the code.
        // In Inline mode stop() returns it later: exit code 3 here makes stop() give 3.
        exit_code_ = code;
    }
    loop_.quit(code);
    if (mode_ == LoopMode::Inline) mark_loop_ended();
}

void TestHost::restart_impl() {
    std::lock_guard lock(mutex_);
    // Only counted; the loop goes on running.
    ++restart_requests_;
}

}  // namespace delva::host::testing

#pragma once

// The in-process backend for C++ tests: windows are labels, events are recorded, dialogs are
// answered from a queue, menu items are clicked by id, and the opener and process calls are
// recorded instead of carried out. The event loop runs on a thread of its own (the default)
// or inline on the test's thread, pumped by the test.
//
//   TestHost host(config);
//   host.set_command_handler(...);
//   ASSERT_TRUE(host.start());
//   CallReply a = host.call("take_open_files");           // waits for the answer
//   EXPECT_EQ(a.json, R"(["a.delva"])");
//   EXPECT_EQ(host.events_named("open-files").size(), 1u);

#include <chrono>
#include <deque>
#include <future>
#include <optional>
#include <thread>

#include "host/core/host.hpp"
#include "host/core/task_loop.hpp"

namespace delva::host::testing {

using namespace std::chrono_literals;

struct RecordedEvent {
    std::string window;   // the window it was delivered to
    std::string event;
    std::string payload;  // compact JSON
    bool operator==(const RecordedEvent&) const = default;
};

enum class LoopMode : std::uint8_t { OwnThread, Inline };

class TestHost : public Host {
public:
    // A configuration with the window "main" ("/", 1200 x 800) and no permissions.
    static HostConfig default_config();

    explicit TestHost(HostConfig config = default_config());
    ~TestHost() override;

    // Creates the configured windows and runs the setup step; gives the setup's failure.
    // OwnThread: the loop then runs on a thread named "main". Inline: this thread is the loop's
    // and queued tasks run when the test calls pump() (call() pumps by itself).
    Status start(LoopMode mode = LoopMode::OwnThread);
    // Ends the loop and joins it; gives the exit code (0 unless exit() was called).
    Result<int> stop();
    bool running() const { return started_ && loop_running(); }
    LoopMode mode() const { return mode_; }
    // Inline: runs the queued tasks, waiting up to `wait` for the first.
    bool pump(std::chrono::milliseconds wait = 0ms);
    // Waits until every task queued on the loop so far has run.
    void wait_idle();

    // Calls a command (application, "host:…" or "plugin:…|…") as the page of `window` would,
    // with the argument object as JSON text, and waits for the answer. A call that does not
    // answer in time fails with "test call {} timed out".
    CallReply call(std::string_view command, std::string_view args_json = "{}", std::string_view window = "main",
                std::chrono::milliseconds timeout = 30s);
    // The same call carrying a raw byte payload instead of an argument object.
    CallReply call_bytes(std::string_view command, std::string_view window = "main",
                      std::chrono::milliseconds timeout = 30s);
    CallReply call_invocation(Invocation inv, std::chrono::milliseconds timeout = 30s);

    // Events, in the order they were emitted (an event to every window is one record per window).
    std::vector<RecordedEvent> events() const;
    std::vector<RecordedEvent> events_named(std::string_view event) const;
    std::vector<RecordedEvent> events_to(std::string_view window) const;
    void clear_events();
    // Waits until at least `count` events of that name were recorded.
    bool wait_for_event(std::string_view event, std::size_t count = 1, std::chrono::milliseconds timeout = 5s);

    // Windows.
    std::vector<std::string> open_windows() const;
    std::optional<WindowSpec> window_spec(std::string_view label) const;
    std::string window_title(std::string_view label) const;
    std::vector<std::string> focus_requests() const;  // labels, in order
    // Shown: created visible (WindowSpec::visible) or shown since; minimised by the user.
    bool window_visible(std::string_view label) const;
    bool window_minimized(std::string_view label) const;
    void user_minimize(std::string_view label);
    // The show, unminimise and focus operations, in order, as "show:about", "unminimize:settings",
    // "focus:settings".
    std::vector<std::string> window_operations() const;
    std::vector<std::string> close_requests() const;  // close requests made by the program
    // The user clicks the window's close button: the page gets "window-close-requested".
    Status user_close(std::string_view label);

    // Dialogs: answers are taken in order; with the queue empty a dialog is cancelled.
    void queue_dialog(DialogAnswer answer);
    void queue_paths(std::vector<std::string> paths);
    void queue_button(std::string label);
    void queue_cancel();
    std::vector<DialogRequest> dialog_requests() const;

    // Clicks a menu item of the current model and waits for the menu handler; fails when the
    // item does not exist or is disabled, as a native menu would not deliver it.
    Status click(std::string_view item_id);

    // Keys: presses a key in the window's web view as the desktop's key handler does, on the
    // loop; true when the key filter kept it from the page.
    bool press_key(std::string_view window, KeyPress key);
    // Focus: the window last given the focus (the first visible window at start), or none.
    void user_focus(std::optional<std::string> label);
    bool window_fullscreen(std::string_view label) const;

    std::vector<std::string> opened_urls() const;
    std::optional<int> exit_code() const;
    int restart_requests() const;

protected:
    Result<int> run_impl() override;
    Status emit_impl(std::string_view label, std::string_view event, std::string_view payload) override;
    std::vector<std::string> window_labels_impl() override;
    Status open_window_impl(const WindowSpec& spec) override;
    Status focus_window_impl(std::string_view label) override;
    Status show_window_impl(std::string_view label) override;
    Status unminimize_window_impl(std::string_view label) override;
    Status close_window_impl(std::string_view label) override;
    Status destroy_window_impl(std::string_view label) override;
    Status set_window_title_impl(std::string_view label, std::string_view title) override;
    Status set_menu_impl(const MenuModel& model) override;
    std::optional<std::string> focused_window_impl() override;
    bool is_fullscreen_impl(std::string_view label) override;
    Status set_fullscreen_impl(std::string_view label, bool fullscreen) override;
    DialogAnswer show_dialog_impl(const DialogRequest& request) override;
    Status open_url_impl(std::string_view url) override;
    void post_impl(Task task) override;
    void exit_impl(int code) override;
    void restart_impl() override;

private:
    Status start_loop_thread();
    void create_windows();

    TaskLoop loop_;
    LoopMode mode_ = LoopMode::OwnThread;
    bool started_ = false;
    std::thread thread_;
    std::optional<Result<int>> result_;

    mutable std::mutex mutex_;
    std::condition_variable events_cv_;
    std::vector<WindowSpec> windows_;
    std::map<std::string, std::string, std::less<>> titles_;
    std::vector<RecordedEvent> events_;
    std::vector<std::string> focus_requests_;
    std::set<std::string, std::less<>> visible_;
    std::set<std::string, std::less<>> minimized_;
    std::set<std::string, std::less<>> fullscreen_;
    std::optional<std::string> focused_;
    std::vector<std::string> window_operations_;
    std::vector<std::string> close_requests_;
    std::deque<DialogAnswer> dialog_answers_;
    std::vector<DialogRequest> dialog_requests_;
    std::vector<std::string> opened_urls_;
    std::optional<int> exit_code_;
    int restart_requests_ = 0;
};

}  // namespace delva::host::testing

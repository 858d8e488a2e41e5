/*
 * Drives the host through TestHost, which stands in for the desktop: it records events, dialogs
 * and window operations, and answers dialogs from a queue filled beforehand. Calls go to the
 * application's handler, a plugin or the host itself, and each answer travels back through a
 * Resolver. Window operations belong to the loop thread, so other threads hand them over and wait.
 * Handlers and setup are registered before start(), and the thread tests cover what happens to
 * waiting callers once the loop has ended.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>

#include "host/testing/test_host.hpp"

namespace delva::host::testing {
namespace {

using ::testing::ElementsAre;

HostConfig config_with_permissions() {
    HostConfig c = TestHost::default_config();
    // Entries are written with a bar and without the "plugin:" prefix: "host|emit" permits the
    // command "host:emit", and "kavon-shell|open_about" permits "plugin:kavon-shell|open_about".
    c.permissions.allowed["main"] = {"host|app_name", "host|app_version", "host|app_identifier", "host|window_label",
                                     "host|emit", "host|window_close", "host|window_destroy", "host|window_set_title",
                                     "host|window_set_size", "host|dialog_open", "host|dialog_save",
                                     "host|dialog_message", "host|opener_open", "host|process_exit",
                                     "kavon-shell|open_about"};
    // The window exists but may call no host or plugin command. An unlisted label such as
    // "stranger" ends up refused in the same way.
    c.permissions.allowed["notices"] = {};
    WindowSpec notices;
    notices.label = "notices";
    notices.route = "/third-party-notices.html";
    c.windows.push_back(notices);
    c.workers = 2;
    return c;
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.set_command_handler([this](Invocation& inv) {
            // Returning false means the name is not ours, which lets the host reject it as not
            // found. Returning true claims the call, and the resolver then has to deliver the
            // answer.
            if (inv.command != "echo") return false;
            inv.resolver.resolve(CallReply::success(json::write_compact(inv.args)));
            return true;
        });
        host.add_plugin("kavon-shell", [](Invocation& inv) {
            // The handler receives the full command name, including the plugin prefix.
            if (inv.command != "plugin:kavon-shell|open_about") return false;
            inv.resolver.resolve(CallReply::success("\"about\""));
            return true;
        });
        // A fatal failure in SetUp keeps the test body from running, so no test works on a host
        // that did not start.
        ASSERT_TRUE(host.start());
    }
    // GoogleTest builds a new fixture for each test, so recorded events, dialogs and windows never
    // carry over.
    TestHost host{config_with_permissions()};
};

TEST_F(HostTest, CallsAreRoutedToTheApplicationPluginsAndTheHost) {
    CallReply a = host.call("echo", R"({"x":1})");
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.json, R"({"x":1})");

    a = host.call("plugin:kavon-shell|open_about");
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.json, "\"about\"");

    a = host.call("host:app_version");
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.json, "\"4.2.0\"");
    EXPECT_EQ(host.call("host:app_name").json, "\"Kavon Delva\"");
    EXPECT_EQ(host.call("host:app_identifier").json, "\"pt.tarlo.kavon.delva\"");
    EXPECT_EQ(host.call("host:window_label").json, "\"main\"");
}

TEST_F(HostTest, UnknownAndRefusedNamesAreRejectedByTheHost) {
    struct Case {
        const char* command;
        const char* window;
        Refusal refusal;
        const char* text;
    };
    // Names are matched with their exact case, so "Echo" is unknown. "host:nothing" is not found
    // because there is no such command, while "host:window_show" exists but is not permitted.
    // "open_settings" is refused by the permissions even though the plugin's handler does not know
    // it either, which shows that the check comes before the handler.
    const Case cases[] = {
        {"Echo", "main", Refusal::NotFound, R"("Command Echo not found")"},
        {"load_attribute", "main", Refusal::NotFound, R"("Command load_attribute not found")"},
        {"host:nothing", "main", Refusal::NotFound, R"("Command host:nothing not found")"},
        {"plugin:nope|x", "main", Refusal::NotFound, R"("Command plugin:nope|x not found")"},
        {"plugin:kavon-shell", "main", Refusal::NotFound, R"("Command plugin:kavon-shell not found")"},
        {"plugin:kavon-shell|open_settings", "main", Refusal::NotAllowed,
         R"("Command plugin:kavon-shell|open_settings not allowed by ACL")"},
        {"plugin:kavon-shell|open_about", "notices", Refusal::NotAllowed,
         R"("Command plugin:kavon-shell|open_about not allowed by ACL")"},
        {"host:app_version", "notices", Refusal::NotAllowed, R"("Command host:app_version not allowed by ACL")"},
        {"host:app_version", "stranger", Refusal::NotAllowed, R"("Command host:app_version not allowed by ACL")"},
        {"host:window_show", "main", Refusal::NotAllowed, R"("Command host:window_show not allowed by ACL")"},
    };
    for (const auto& c : cases) {
        CallReply a = host.call(c.command, "{}", c.window);
        EXPECT_FALSE(a.ok) << c.command;
        EXPECT_EQ(a.refusal, c.refusal) << c.command;
        EXPECT_EQ(a.json, c.text) << c.command;
    }
    // The application's own commands are not subject to the permissions.
    EXPECT_TRUE(host.call("echo", "{}", "notices").ok);
}

TEST_F(HostTest, EventsGoToOneWindowOrToAll) {
    ASSERT_TRUE(host.call("host:emit", R"({"event":"kavon:pref-changed","payload":{"key":"theme"}})").ok);
    ASSERT_TRUE(host.call("host:emit", R"({"event":"ping","target":"notices"})").ok);
    CallReply missing = host.call("host:emit", R"({"event":"ping","target":"ghost"})");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.json, R"("window ghost not found")");
    // The first emit names no target and yields one event per window, main before notices. The
    // second goes to notices alone, and its missing payload becomes null. The failed one leaves no
    // trace; ElementsAre would fail on an extra entry or another order.
    EXPECT_THAT(host.events(),
                ElementsAre(RecordedEvent{"main", "kavon:pref-changed", R"({"key":"theme"})"},
                            RecordedEvent{"notices", "kavon:pref-changed", R"({"key":"theme"})"},
                            RecordedEvent{"notices", "ping", "null"}));
    CallReply bad = host.call("host:emit", R"({"payload":1})");
    EXPECT_EQ(bad.json, R"("command host:emit missing required key event")");
}

TEST_F(HostTest, DialogsAnswerPathsButtonsOrNull) {
    // Answers are queued before the call, because the dialog takes its result from the queue.
    host.queue_paths({"/tmp/a.xml"});
    CallReply a = host.call("host:dialog_open",
                         R"({"title":"Abrir","filters":[{"name":"XML","extensions":["xml"]}],"defaultPath":"/tmp"})");
    EXPECT_EQ(a.json, R"("/tmp/a.xml")");
    ASSERT_EQ(host.dialog_requests().size(), 1u);
    // Taken as a copy, so the checks below do not depend on the recorded list.
    const DialogRequest r = host.dialog_requests()[0];
    EXPECT_EQ(r.kind, DialogKind::Open);
    EXPECT_EQ(r.title, "Abrir");
    ASSERT_EQ(r.filters.size(), 1u);
    EXPECT_EQ(r.filters[0].name, "XML");
    EXPECT_THAT(r.filters[0].extensions, ElementsAre("xml"));
    EXPECT_EQ(r.default_path, "/tmp");

    host.queue_paths({"/a", "/b"});
    // With "multiple" the answer is an array; without it, as in the first call, it is a bare
    // string. Callers have to handle both shapes, and null for a cancelled dialog.
    EXPECT_EQ(host.call("host:dialog_open", R"({"multiple":true})").json, R"(["/a","/b"])");
    EXPECT_EQ(host.call("host:dialog_open", R"({"directory":true})").json, "null");  // queue empty: cancelled
    EXPECT_EQ(host.dialog_requests().back().kind, DialogKind::Folder);
    host.queue_cancel();
    EXPECT_EQ(host.call("host:dialog_save", R"({"defaultPath":"x.delva"})").json, "null");
    EXPECT_EQ(host.dialog_requests().back().kind, DialogKind::Save);
    host.queue_button("Guardar");
    // A message dialog answers with the label of the chosen button, not with its index.
    EXPECT_EQ(host.call("host:dialog_message", R"({"message":"Guardar?","buttons":["Guardar","Cancelar"]})").json,
              R"("Guardar")");
    EXPECT_EQ(host.call("host:dialog_message", "{}").json, R"("command host:dialog_message missing required key message")");
    EXPECT_EQ(host.call("host:dialog_open", R"({"multiple":"yes"})").json,
              R"("invalid args `multiple` for command `host:dialog_open`: invalid type: a string, expected a boolean")");
    const std::size_t asked = host.dialog_requests().size();
    EXPECT_EQ(host.call("host:dialog_save", R"({"defaultPath":"x.delva\u0000.txt"})").json,
              R"("invalid args `defaultPath` for command `host:dialog_save`: a path cannot contain the character U+0000")");
    EXPECT_EQ(host.dialog_requests().size(), asked);  // no dialog was shown
}

TEST_F(HostTest, TheOpenerTakesOnlyWebAndMailAddresses) {
    EXPECT_TRUE(host.call("host:opener_open", R"({"url":"https://example.com"})").ok);
    CallReply refused = host.call("host:opener_open", R"({"url":"file:///etc/passwd"})");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.json, R"("Not allowed to open url file:///etc/passwd")");
    // The refused address is missing from the record, so the check happens before anything is
    // handed to the opener.
    EXPECT_THAT(host.opened_urls(), ElementsAre("https://example.com"));
}

TEST_F(HostTest, ACloseRequestReachesThePageAndDestroyRemovesTheWindow) {
    // Closing is just a request: the page gets an event and the window stays until the page
    // decides. Destroying is the step that removes it. A close by the user takes the same route,
    // as user_close shows.
    ASSERT_TRUE(host.call("host:window_close").ok);
    EXPECT_THAT(host.events_named("window-close-requested"),
                ElementsAre(RecordedEvent{"main", "window-close-requested", "null"}));
    EXPECT_TRUE(host.has_window("main"));
    ASSERT_TRUE(host.user_close("notices"));
    EXPECT_EQ(host.events_named("window-close-requested").back().window, "notices");

    std::vector<std::string> destroyed;
    host.add_window_destroyed_listener([&](Host&, const std::string& label) { destroyed.push_back(label); });
    // The label names the window to act on. Calls that leave it out, like the later title change
    // to "Novo", apply to the calling window, here main.
    ASSERT_TRUE(host.call("host:window_destroy", R"({"label":"notices"})").ok);
    EXPECT_FALSE(host.has_window("notices"));
    EXPECT_THAT(destroyed, ElementsAre("notices"));
    EXPECT_EQ(host.call("host:window_set_title", R"({"title":"x","label":"notices"})").json, R"("window notices not found")");
    ASSERT_TRUE(host.call("host:window_set_title", R"({"title":"Novo"})").ok);
    EXPECT_EQ(host.window_title("main"), "Novo");
    // One zero dimension is enough to refuse the size, even though the height of 10 is valid.
    EXPECT_EQ(host.call("host:window_set_size", R"({"width":0,"height":10})").json, R"("invalid window size 0 x 10")");
}

TEST_F(HostTest, AHiddenWindowWaitsForShowAndAMinimisedOneComesBack) {
    // A secondary window opens hidden and without a menu bar, so it has to be shown explicitly
    // afterwards.
    WindowSpec about = secondary_window_spec("about", "/about", 800, 600);
    ASSERT_TRUE(host.open_window(about));
    EXPECT_TRUE(host.window_visible("main"));
    EXPECT_FALSE(host.window_visible("about"));
    ASSERT_TRUE(host.window_spec("about"));
    EXPECT_FALSE(host.window_spec("about")->menu_bar);
    ASSERT_TRUE(host.show_window("about"));
    EXPECT_TRUE(host.window_visible("about"));

    host.user_minimize("notices");
    EXPECT_TRUE(host.window_minimized("notices"));
    ASSERT_TRUE(host.unminimize_window("notices"));
    ASSERT_TRUE(host.focus_window("notices"));
    EXPECT_FALSE(host.window_minimized("notices"));
    // Restoring and focusing are separate steps, recorded in the order requested. The user's own
    // minimising is not in the list, because the program did not ask for it.
    EXPECT_THAT(host.window_operations(), ElementsAre("show:about", "unminimize:notices", "focus:notices"));
    EXPECT_FALSE(host.unminimize_window("nobody"));
}

TEST_F(HostTest, ProcessExitEndsTheLoopWithTheCode) {
    // The call is still answered with null although it ends the loop; the code 3 comes out of
    // stop().
    EXPECT_EQ(host.call("host:process_exit", R"({"code":3})").json, "null");
    auto code = host.stop();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 3);
}

TEST(HostThreads, WorkersHandWindowOperationsToTheLoopAndWait) {
    TestHost host;
    ASSERT_TRUE(host.start());
    std::thread::id loop_thread;
    // run_on_main returns after the operation has finished, so loop_thread can be read right away
    // without a lock.
    ASSERT_TRUE(host.run_on_main([&] {
        loop_thread = std::this_thread::get_id();
        return Status();
    }));
    std::promise<std::pair<std::thread::id, bool>> seen;
    host.spawn([&] {
        // A local captured by reference works here because the worker stays blocked in run_on_main
        // until the loop has written it.
        std::thread::id ran_on;
        Status s = host.run_on_main([&] {
            ran_on = std::this_thread::get_id();
            // Already on the loop: a nested operation runs at once instead of waiting for itself.
            return host.set_window_title("main", "nested");
        });
        seen.set_value({ran_on, s.ok()});
    });
    // Waiting on the future brings the worker's results back to the test thread and keeps the
    // captured locals alive until the worker has used them.
    auto [ran_on, ok] = seen.get_future().get();
    EXPECT_EQ(ran_on, loop_thread);
    EXPECT_NE(ran_on, std::this_thread::get_id());
    EXPECT_TRUE(ok);
    EXPECT_EQ(host.window_title("main"), "nested");
}

TEST(HostThreads, AfterTheLoopEndedWindowOperationsFailWithTheHostsText) {
    TestHost host;
    ASSERT_TRUE(host.start());
    ASSERT_TRUE(host.stop());
    Status s = host.focus_window("main");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), kLoopEndedText);
    std::promise<Status> from_worker;
    // Workers still accept tasks after the loop has ended; otherwise the promise would never be
    // set and the get() below would hang. The window operation inside fails at once with the same
    // text as on the test thread.
    host.spawn([&] { from_worker.set_value(host.set_window_title("main", "x")); });
    Status w = from_worker.get_future().get();
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error(), kLoopEndedText);
}

TEST(HostThreads, AWorkerWaitingOnTheLoopIsReleasedWhenTheLoopEnds) {
    TestHost host;
    ASSERT_TRUE(host.start());
    // The first latch tells the test that the loop is busy, and the second keeps it busy. The task
    // calls exit before it returns, so a title change queued behind it must be failed by the
    // ending loop and not left waiting.
    std::latch loop_blocked(1);
    std::latch release(1);
    host.post_to_main([&] {
        loop_blocked.count_down();
        release.wait();
        host.exit(0);
    });
    loop_blocked.wait();
    auto waiting = std::async(std::launch::async, [&] { return host.set_window_title("main", "late"); });
    // Gives the other thread time to queue its operation. If it is slower than that, it meets an
    // ended loop and gets the same text, so the result does not hinge on the timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release.count_down();
    Status s = waiting.get();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), kLoopEndedText);
}

TEST(HostThreads, ASlowTaskNeverHoldsUpAnother) {
    HostConfig config = TestHost::default_config();
    // With a single worker, the first blocked task would hold up everything behind it if the host
    // ran just that many threads.
    config.workers = 1;
    TestHost host(config);
    ASSERT_TRUE(host.start());
    EXPECT_EQ(host.worker_count(), 1u);
    std::latch release(1);
    std::atomic<int> slow_done{0};
    for (int i = 0; i < 3; ++i) {
        host.spawn([&] {
            release.wait();
            ++slow_done;
        });
    }
    std::promise<void> fast;
    host.spawn([&] { fast.set_value(); });
    // The ten seconds are an upper limit for a slow machine; normally the task is ready at once.
    // The count of 0 afterwards proves that it overtook the three tasks still held by the latch.
    EXPECT_EQ(fast.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(slow_done.load(), 0);
    // Opens the latch for all three tasks at once; without it they would wait forever.
    release.count_down();
}

TEST(HostStates, OneStatePerTypeAndTheFirstStays) {
    TestHost host;
    // The type is the key: a second int is refused and the first stays, so the lookup gives 1 and
    // not 2. A type that was never added gives a null pointer, which callers must check.
    EXPECT_TRUE(host.manage(std::make_shared<int>(1)));
    EXPECT_FALSE(host.manage(std::make_shared<int>(2)));
    EXPECT_EQ(*host.state<int>(), 1);
    EXPECT_EQ(host.state<double>(), nullptr);
}

TEST(HostAnswers, AResolverDeliversOnce) {
    int delivered = 0;
    Resolver r([&](CallReply) { ++delivered; });
    // Copies share one delivery: the first resolve wins, and later ones through either object do
    // nothing. This matters because a call may be copied to a worker while its handler still holds
    // the original.
    Resolver copy = r;
    r.resolve(CallReply::success("1"));
    copy.resolve(CallReply::success("2"));
    r.resolve(CallReply::failure_text("x"));
    EXPECT_EQ(delivered, 1);
    // The text becomes a quoted JSON string, with quotes and newlines escaped. An invalid byte
    // such as FF turns into U+FFFD, so that an odd error text cannot break the reply.
    EXPECT_EQ(CallReply::failure_text("say \"hi\"\n").json, R"("say \"hi\"\n")");
    EXPECT_EQ(CallReply::failure_text("bad \xff byte").json, "\"bad \xEF\xBF\xBD byte\"");
}

TEST(HostMenu, ClicksReachTheMenuHandlerOnTheLoop) {
    TestHost host;
    std::vector<std::string> clicked;
    std::thread::id handler_thread;
    host.set_menu_handler([&](Host& h, const std::string& id) {
        clicked.push_back(id);
        handler_thread = std::this_thread::get_id();
        // The handler may carry out window operations directly, as it is already on the loop
        // thread.
        EXPECT_TRUE(h.on_main_thread());
    });
    ASSERT_TRUE(host.start());
    // The first flag after the kind is whether the item is enabled. It is false for undo, so a
    // click on it returns false and never reaches the handler.
    MenuItem undo{"undo", "Desfazer", MenuItemKind::Normal, false, false, "Ctrl+Z", {}};
    MenuItem save{"save_project", "Guardar", MenuItemKind::Normal, true, false, "Ctrl+S", {}};
    MenuItem edit{"edit", "Editar", MenuItemKind::Submenu, true, false, "", {undo, save}};
    ASSERT_TRUE(host.set_menu(MenuModel{{edit}}));
    EXPECT_EQ(host.menu().menus.size(), 1u);
    // Items are found by id even inside a submenu. The click has been handled by the time this
    // returns, since the list of clicks is checked without further waiting.
    EXPECT_TRUE(host.click("save_project"));
    EXPECT_FALSE(host.click("undo"));     // disabled
    EXPECT_FALSE(host.click("missing"));
    EXPECT_THAT(clicked, ElementsAre("save_project"));
    EXPECT_NE(handler_thread, std::this_thread::get_id());
}

TEST(HostSetup, ASetupFailureIsTheHostsSetupText) {
    TestHost host;
    // start() reports the failure of the setup function with its own text in front, so the
    // function needs to return just the cause.
    host.set_setup([](Host&) -> Status { return fail("menu broken"); });
    Status s = host.start();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "Failed to setup app: menu broken");
}

TEST(HostInline, TheInlineLoopRunsOnTheTestsThread) {
    TestHost host;
    // In this mode there is no separate loop thread, so host.call has to keep running the loop
    // while it waits for the answer. If it merely blocked, the worker's title change would wait
    // for the loop and the call for the worker, and neither would finish.
    host.set_command_handler([&](Invocation& inv) {
        if (inv.command != "slow_echo") return false;
        // Answered from a worker that first hands an operation to the loop.
        host.spawn([&host, inv]() mutable {
            // The worker has its own copy of the invocation, because the handler may return before
            // this runs. The copied resolver still answers the original call, whether the
            // operation worked or failed.
            Status s = host.set_window_title("main", "from worker");
            inv.resolver.resolve(s ? CallReply::success("true") : CallReply::failure_text(s.error()));
        });
        return true;
    });
    ASSERT_TRUE(host.start(LoopMode::Inline));
    EXPECT_TRUE(host.on_main_thread());
    CallReply a = host.call("slow_echo");
    EXPECT_EQ(a.json, "true");
    EXPECT_EQ(host.window_title("main"), "from worker");
}

}  // namespace
}  // namespace delva::host::testing

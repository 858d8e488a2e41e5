#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "app/menu_prefs_state.hpp"
#include "app/pending_open_files.hpp"
#include "app/startup.hpp"
#include "app/test_app.hpp"
#include "host/core/log.hpp"

namespace delva::app {
namespace {

using host::testing::RecordedEvent;
using ::testing::ElementsAre;
using testing::TestApp;

TEST(Startup, LaunchFilesReachPendingOpenFilesTheFocusAndOpenFiles) {
    TestApp app({.args = {"delva", "-x", "a.delva", "--flag", "b.xml"}});
    ASSERT_TRUE(app.start_status()) << app.start_status().error();
    EXPECT_THAT(app.host().events_named("open-files"),
                ElementsAre(RecordedEvent{"main", "open-files", R"(["a.delva","b.xml"])"}));
    EXPECT_THAT(app.host().focus_requests(), ElementsAre("main"));
    EXPECT_EQ(app.call("take_open_files").json, R"(["a.delva","b.xml"])");
    EXPECT_EQ(app.call("take_open_files").json, "[]");
}

TEST(Startup, WithoutLaunchFilesNothingIsSentOrFocused) {
    TestApp app({.args = {"delva", "--web", "-"}});
    ASSERT_TRUE(app.start_status());
    EXPECT_TRUE(app.host().events_named("open-files").empty());
    EXPECT_TRUE(app.host().focus_requests().empty());
    EXPECT_EQ(app.call("take_open_files").json, "[]");
}

TEST(Startup, AnEmptyArgumentIsAnEmptyPathAndBadUtf8IsRepaired) {
    TestApp app({.args = {"delva", "", "caf\xe9.delva"}});
    ASSERT_TRUE(app.start_status());
    EXPECT_EQ(app.call("take_open_files").json, "[\"\",\"caf\xEF\xBF\xBD.delva\"]");
}

TEST(Startup, TheStatesAreManagedWithTheirStartValues) {
    TestApp app;
    auto prefs = app.state<MenuPrefsState>();
    ASSERT_TRUE(prefs);
    MenuPrefs p = prefs->get();
    EXPECT_EQ(p.locale, "pt");
    EXPECT_EQ(p.undo_label, std::nullopt);
    EXPECT_EQ(p.redo_label, std::nullopt);
    EXPECT_TRUE(p.sidebar_visible);
    EXPECT_FALSE(p.help_visible);
    EXPECT_TRUE(app.state<PendingOpenFiles>());
    EXPECT_EQ(std::getenv("HOME"), app.home().string());
}

TEST(Startup, AMenuThatCannotBeBuiltMakesTheSetupFail) {
    AppHooks hooks;
    hooks.install_menu = [](host::Host&) -> Status { return fail("sem menu"); };
    TestApp app({.args = {"delva", "a.delva"}, .hooks = hooks});
    ASSERT_FALSE(app.start_status());
    EXPECT_EQ(app.start_status().error(), "Failed to setup app: sem menu");
    EXPECT_TRUE(app.host().events_named("open-files").empty());
}

TEST(Startup, TheSetupStepRunsTheHooksInOrder) {
    std::vector<std::string> order;
    DirtyCallback listener;
    MenuCallback shell_handler;
    AppHooks hooks;
    hooks.install_menu = [&](host::Host& h) -> Status {
        order.push_back("menu");
        EXPECT_TRUE(h.on_main_thread());
        return {};
    };
    hooks.register_menu_handler = [&](host::Host&, MenuCallback cb) {
        order.push_back("shell-handler");
        shell_handler = std::move(cb);
    };
    hooks.set_dirty_listener = [&](host::Host&, DirtyCallback cb) {
        order.push_back("listener");
        listener = std::move(cb);
    };
    std::vector<std::string> menu_events;
    hooks.on_menu_event = [&](host::Host&, const std::string& id) { menu_events.push_back(id); };
    TestApp app({.args = {"delva", "p.delva"}, .hooks = hooks});
    ASSERT_TRUE(app.start_status());
    EXPECT_THAT(order, ElementsAre("menu", "shell-handler", "listener"));

    // The dirty listener emits "dirty-changed" to every window, also from a worker.
    ASSERT_TRUE(listener);
    std::promise<void> done;
    app.host().spawn([&] {
        listener(true);
        done.set_value();
    });
    done.get_future().wait();
    ASSERT_TRUE(app.host().wait_for_event("dirty-changed"));
    EXPECT_THAT(app.host().events_named("dirty-changed"), ElementsAre(RecordedEvent{"main", "dirty-changed", "true"}));

    // Menu clicks and the shell's shortcut dispatch both reach on_menu_event.
    ASSERT_TRUE(app.host().set_menu(host::MenuModel{{host::MenuItem{"go_load", "Carregar"}}}));
    ASSERT_TRUE(app.host().click("go_load"));
    shell_handler(app.host(), "undo");
    EXPECT_THAT(menu_events, ElementsAre("go_load", "undo"));
}

TEST(Startup, WebRequestsOfThePageReachOnlyTheConfiguredService) {
    TestApp app;
    host::CallReply a = app.call("plugin:http|fetch", R"({"url":"https://example.com/"})");
    ASSERT_FALSE(a.ok);
    if (std::string(DELVA_SERVICE_URL).empty()) {
        // A build without a service refuses every request.
        EXPECT_EQ(a.json, R"("url not allowed on the configured scope: https://example.com/")");
    }
    EXPECT_EQ(app.call("plugin:http|fetch", R"({"url":"https://example.com/"})", "notices").json,
              R"("Command plugin:http|fetch not allowed by ACL")");
}

TEST(Startup, TheStartLineIsWrittenOnlyWithAFilter) {
    std::ostringstream out;
    // The sink writes to `out`, which dies with the test: put standard error back after it.
    struct RestoreLog {
        ~RestoreLog() { log::init_from_env(); }
    } restore;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    log::init(log::Filter::errors_only(), sink);
    log_startup_line();
    EXPECT_EQ(out.str(), "");
    log::init(log::Filter::parse("info"), sink);
    log_startup_line();
    EXPECT_THAT(out.str(), ::testing::HasSubstr("[delva] [info] Delva v4.2.0 - A iniciar aplicação…"));
}

}  // namespace
}  // namespace delva::app

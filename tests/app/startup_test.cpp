/*
 * Runs the assembled application on the in-process test host and checks what start-up leaves
 * behind: recorded events and focus requests, managed states, command replies and the log line.
 * TestApp runs the setup step in its constructor, so a test looks at start_status() first and then
 * at the host's records. Commands go through call(), which answers as the main window unless
 * another is named.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <future>
#include <sstream>

#include "menu/menu_prefs_state.hpp"
#include "state/pending_open_files.hpp"
#include "app/startup.hpp"
#include "app/test_app.hpp"
#include "host/core/log.hpp"
#include "state/app_state.hpp"
#include "state/history.hpp"

namespace delva::app {
namespace {

using host::testing::RecordedEvent;
using ::testing::ElementsAre;
using test::TestApp;

TEST(Startup, LaunchFilesReachPendingOpenFilesTheFocusAndOpenFiles) {
    TestApp app({.args = {"delva", "-x", "a.delva", "--flag", "b.xml"}});
    ASSERT_TRUE(app.start_status()) << app.start_status().error();
    EXPECT_THAT(app.host().events_named("open-files"),
                ElementsAre(RecordedEvent{"main", "open-files", R"(["a.delva","b.xml"])"}));
    EXPECT_THAT(app.host().focus_requests(), ElementsAre("main"));
    // Taking the files empties the list, so the second call gets an empty array.
    EXPECT_EQ(app.call("take_open_files").json, R"(["a.delva","b.xml"])");
    EXPECT_EQ(app.call("take_open_files").json, "[]");
}

TEST(Startup, WithoutLaunchFilesNothingIsSentOrFocused) {
    // "-" begins with a dash and so counts as an option, which leaves no launch file.
    TestApp app({.args = {"delva", "--web", "-"}});
    ASSERT_TRUE(app.start_status());
    EXPECT_TRUE(app.host().events_named("open-files").empty());
    EXPECT_TRUE(app.host().focus_requests().empty());
    EXPECT_EQ(app.call("take_open_files").json, "[]");
}

TEST(Startup, AnEmptyArgumentIsAnEmptyPathAndBadUtf8IsRepaired) {
    // The byte E9 would open a three-byte UTF-8 sequence, but a full stop follows. It comes out as
    // U+FFFD, the bytes EF BF BD, which lets the path travel as JSON.
    TestApp app({.args = {"delva", "", "caf\xe9.delva"}});
    ASSERT_TRUE(app.start_status());
    EXPECT_EQ(app.call("take_open_files").json, "[\"\",\"caf\xEF\xBF\xBD.delva\"]");
}

TEST(Startup, TheStatesAreManagedWithTheirStartValues) {
    TestApp app;
    auto prefs = app.state<menu::MenuPrefsState>();
    ASSERT_TRUE(prefs);
    menu::MenuPrefs p = prefs->get();
    EXPECT_EQ(p.locale, "pt");
    EXPECT_EQ(p.undo_label, std::nullopt);
    EXPECT_EQ(p.redo_label, std::nullopt);
    EXPECT_TRUE(p.sidebar_visible);
    EXPECT_FALSE(p.help_visible);
    EXPECT_TRUE(app.state<PendingOpenFiles>());
    // TestApp points HOME at a temporary folder for its lifetime.
    EXPECT_EQ(std::getenv("HOME"), app.home().string());
}

TEST(Startup, TheUnsavedFlagReachesEveryWindowAlsoFromAWorker) {
    TestApp app({.args = {"delva", "p.delva"}});
    ASSERT_TRUE(app.start_status());
    auto state = app.state<AppState>();
    ASSERT_TRUE(state);
    std::promise<void> done;
    // The task uses `state` and `done` by reference, so the test waits for the promise before it
    // goes on.
    app.host().spawn([&] {
        auto m = state->begin_mutation();
        mark_dirty(*state, m);
        done.set_value();
    });
    done.get_future().wait();
    // The worker's end does not show that the event has arrived, hence a second wait before the
    // records are compared.
    ASSERT_TRUE(app.host().wait_for_event("dirty-changed"));
    EXPECT_THAT(app.host().events_named("dirty-changed"), ElementsAre(RecordedEvent{"main", "dirty-changed", "true"}));
}

TEST(Startup, WebRequestsOfThePageReachOnlyTheConfiguredService) {
    TestApp app;
    // The main window may call fetch, so this refusal concerns the address and not the permission.
    host::CallReply a = app.call("plugin:http|fetch", R"({"url":"https://example.com/"})");
    ASSERT_FALSE(a.ok);
    if (std::string(DELVA_SERVICE_URL).empty()) {
        // A build without a service refuses every request.
        EXPECT_EQ(a.json, R"("url not allowed on the configured scope: https://example.com/")");
    }
    // The notices window has no permitted commands, so the same request fails at the permission
    // check, whatever service is configured.
    EXPECT_EQ(app.call("plugin:http|fetch", R"({"url":"https://example.com/"})", "notices").json,
              R"("Command plugin:http|fetch not allowed by ACL")");
}

TEST(Startup, TheStartLineIsWrittenOnlyWithAFilter) {
    std::ostringstream out;
    // The sink writes to `out`, which dies with the test: put standard error back after it.
    struct RestoreLog {
        // Locals are destroyed in reverse order, so this runs while `out` still exists, also when
        // the test leaves early.
        ~RestoreLog() { log::init_from_env(); }
    } restore;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    // The start line has level info, which a filter for errors drops; the "info" filter below lets
    // it through to the same sink.
    log::init(log::Filter::errors_only(), sink);
    log_startup_line();
    EXPECT_EQ(out.str(), "");
    log::init(log::Filter::parse("info"), sink);
    log_startup_line();
    EXPECT_THAT(out.str(), ::testing::HasSubstr("[delva] [info] Delva v4.2.0 - A iniciar aplicação…"));
}

}  // namespace
}  // namespace delva::app

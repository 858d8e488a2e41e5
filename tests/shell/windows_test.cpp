// The shell's menu handler, its three windows, its commands and the fatal-error box.

#include "shell/src/windows.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "shell/shell_fixture.hpp"
#include "shell/src/fatal_box.hpp"
#include "shell/src/menu.hpp"
#include "shell/src/menu_events.hpp"

namespace delva::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::ShellHost;

// Labels come in the order of opening, with "main" first, so the lists below check order as well
// as presence.
std::vector<std::string> labels(ShellHost& shell) { return shell.host().open_windows(); }

// The result tells the caller whether the id was the shell's, not whether anything changed:
// "close_window" is handled although "main" is still open, since closing is only requested. Ids
// are compared with case, so "About" is left alone, and "check_updates" leads to the settings
// window.
TEST(ShellMenuEvents, TheShellsIdsAreHandledAndEveryOtherIdIsLeft) {
    struct Case {
        std::string id;
        bool handled;
        std::vector<std::string> windows;
    };
    const Case cases[] = {
        {"about", true, {"main", "about"}},
        {"settings", true, {"main", "settings"}},
        {"check_updates", true, {"main", "settings"}},
        {"third_party", true, {"main", "notices"}},
        {"fullscreen", true, {"main"}},
        {"close_window", true, {"main"}},
        {"quit", false, {"main"}},
        {"go_load", false, {"main"}},
        {"About", false, {"main"}},
    };
    for (const Case& c : cases) {
        // A new host for each row, or windows opened by earlier rows would appear in the later
        // lists.
        ShellHost shell;
        ASSERT_TRUE(shell.started());
        EXPECT_EQ(handle_menu_event(shell.host(), c.id), c.handled) << c.id;
        EXPECT_EQ(labels(shell), c.windows) << c.id;
    }
    EXPECT_TRUE(is_shell_menu_id("settings"));
    EXPECT_TRUE(is_shell_menu_id("close_window"));
    // A narrower question than handle_menu_event answers: "about" is handled there but is false
    // here. The two ids that are true are those whose shortcuts still act inside a shell window.
    EXPECT_FALSE(is_shell_menu_id("about"));
}

// Both actions look up the focused window at the time of the call. With a shell window in focus,
// or with no focus at all, the id still counts as handled but no window is touched.
TEST(ShellMenuEvents, FullScreenAndCloseActOnTheFocusedApplicationWindow) {
    ShellHost shell;
    auto& host = shell.host();
    // Full screen is a toggle, so the same id sent twice returns the window to where it began.
    EXPECT_TRUE(handle_menu_event(host, "fullscreen"));
    EXPECT_TRUE(host.window_fullscreen("main"));
    EXPECT_TRUE(handle_menu_event(host, "fullscreen"));
    EXPECT_FALSE(host.window_fullscreen("main"));

    // A focused shell window is passed over: nothing changes.
    ASSERT_TRUE(open_about_window(host));
    host.user_focus("about");
    EXPECT_TRUE(handle_menu_event(host, "fullscreen"));
    EXPECT_FALSE(host.window_fullscreen("main"));
    EXPECT_FALSE(host.window_fullscreen("about"));

    // File > Close asks the focused window; its page decides.
    host.user_focus("main");
    // Clears what the earlier steps recorded, so that the count of one below belongs to this close
    // request.
    host.clear_events();
    EXPECT_TRUE(handle_menu_event(host, "close_window"));
    EXPECT_THAT(host.close_requests(), ElementsAre("main"));
    EXPECT_EQ(host.events_named("window-close-requested").size(), 1u);

    host.user_focus(std::nullopt);
    EXPECT_TRUE(handle_menu_event(host, "close_window"));
    // Still a single entry, the one from the request made while "main" had the focus; the call
    // without focus asked nobody.
    EXPECT_THAT(host.close_requests(), ElementsAre("main"));
}

// About and settings are created hidden and with a fixed size, while notices is visible at once
// and resizable down to 420 by 320.
TEST(ShellWindows, EachIsCreatedAsItsTableSays) {
    ShellHost shell;
    auto& host = shell.host();
    ASSERT_TRUE(open_about_window(host));
    ASSERT_TRUE(open_settings_window(host, {}));
    ASSERT_TRUE(open_notices_window(host));

    auto about = host.window_spec("about");
    ASSERT_TRUE(about);
    EXPECT_EQ(about->route, "/about");
    EXPECT_EQ(about->title, "Acerca do Kavon Delva");
    EXPECT_EQ(std::tie(about->width, about->height), std::make_tuple(340, 350));
    EXPECT_FALSE(about->resizable || about->minimizable || about->maximizable || about->visible || about->menu_bar);
    EXPECT_TRUE(about->centered);

    auto settings = host.window_spec("settings");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->title, "Opções");
    // The width 640 comes from the test configuration, not from the shell's default of 580.
    EXPECT_EQ(std::tie(settings->width, settings->height), std::make_tuple(640, 420));
    EXPECT_FALSE(settings->visible || settings->resizable || settings->menu_bar);
    // An empty intent is still written out in full, with a null pane and check false, so the page
    // finds the same two fields whatever was asked.
    EXPECT_EQ(settings->init_script, R"(window.__KAVON_SETTINGS_INTENT__ = {"pane":null,"check":false};)");

    auto notices = host.window_spec("notices");
    ASSERT_TRUE(notices);
    EXPECT_EQ(notices->route, "/third-party-notices.html");
    EXPECT_EQ(notices->title, "Licenças de terceiros");
    EXPECT_EQ(std::tie(notices->width, notices->height, notices->min_width, notices->min_height),
              std::make_tuple(640, 560, 420, 320));
    EXPECT_TRUE(notices->visible && notices->resizable && notices->maximizable);
    EXPECT_FALSE(notices->minimizable || notices->menu_bar);
}

// The windows take their language from the last menu build, so the build is called here for that
// effect alone. English adds "?lang=en" to the notices route; Portuguese uses the bare path.
TEST(ShellWindows, TitlesAndTheNoticesPageFollowTheMenuLanguage) {
    ShellHost shell;
    ShellPrefs english;
    english.locale = "en";
    (void)build_standard_menu(shell.host(), english, {});
    ASSERT_TRUE(open_about_window(shell.host()));
    ASSERT_TRUE(open_notices_window(shell.host()));
    EXPECT_EQ(shell.host().window_title("about"), "About Kavon Delva");
    EXPECT_EQ(shell.host().window_spec("notices")->route, "/third-party-notices.html?lang=en");
    EXPECT_EQ(shell.host().window_title("notices"), "Third-Party Licenses");
}

// The host has neither configuration nor language, so the specs fall back to width 580, the name
// "Kavon" and Portuguese.
TEST(ShellWindows, WithoutAConfigurationTheSettingsWidthIsTheShellsDefault) {
    host::testing::TestHost host;
    EXPECT_EQ(settings_window_spec(host, {}).width, 580);
    EXPECT_EQ(about_window_spec(host).title, "Acerca do Kavon");
}

// A second call reuses the window with that label. Its init script was set at creation and cannot
// carry the new intent, so the intent is sent as an event to "settings" alone, after which the
// page can switch to the updates pane.
TEST(ShellWindows, OpeningAgainBringsTheSameWindowBack) {
    ShellHost shell;
    auto& host = shell.host();
    ASSERT_TRUE(open_settings_window(host, {}));
    host.user_minimize("settings");
    ASSERT_TRUE(open_settings_window(host, {"updates", true}));
    EXPECT_THAT(labels(shell), ElementsAre("main", "settings"));
    EXPECT_FALSE(host.window_minimized("settings"));
    // The order matters here: the window is restored and shown before it is given the focus.
    EXPECT_THAT(host.window_operations(), ElementsAre("unminimize:settings", "show:settings", "focus:settings"));
    EXPECT_THAT(host.events_named("kavon:settings-intent"),
                ElementsAre(host::testing::RecordedEvent{"settings", "kavon:settings-intent",
                                                         R"({"pane":"updates","check":true})"}));

    ASSERT_TRUE(open_about_window(host));
    ASSERT_TRUE(open_about_window(host));
    EXPECT_THAT(labels(shell), ElementsAre("main", "settings", "about"));
}

TEST(ShellWindows, TheIntentScriptCannotEndItsScriptOrLine) {
    SettingsIntent intent{std::string("</script>\xE2\x80\xA8\xE2\x80\xA9"), true};
    EXPECT_EQ(write_settings_intent(intent), "{\"pane\":\"</script>\xE2\x80\xA8\xE2\x80\xA9\",\"check\":true}");
    EXPECT_EQ(settings_init_script(intent),
              R"(window.__KAVON_SETTINGS_INTENT__ = {"pane":"\u003c/script>\u2028\u2029","check":true};)");
}

// Shell windows do not keep the application alive. Losing "about", or "other" while "main"
// remains, closes nothing else; losing "main" leaves only "settings", which then goes too.
TEST(ShellWindows, TheyGoWhenTheLastApplicationWindowGoes) {
    ShellHost shell;
    auto& host = shell.host();
    ASSERT_TRUE(open_about_window(host));
    ASSERT_TRUE(open_settings_window(host, {}));
    ASSERT_TRUE(host.destroy_window("about"));
    EXPECT_THAT(labels(shell), ElementsAre("main", "settings"));

    ASSERT_TRUE(host.open_window(host::WindowSpec{.label = "other", .route = "/"}));
    ASSERT_TRUE(host.destroy_window("other"));
    EXPECT_THAT(labels(shell), ElementsAre("main", "settings"));

    host.clear_events();
    ASSERT_TRUE(host.destroy_window("main"));
    EXPECT_THAT(labels(shell), IsEmpty());
    EXPECT_THAT(host.events_named("window-close-requested"), IsEmpty());  // destroyed, not asked
}

// The rows share one host and run in order, so the windows they open add up. Arguments of the
// wrong type are refused before a window is opened, and the refusal comes back as a JSON string,
// quotes included.
TEST(ShellCommands, TheFourCommandsAnswerAsThePageExpects) {
    ShellHost shell;
    auto& host = shell.host();
    struct Case {
        std::string_view command, args;
        bool ok;
        std::string_view answer;
    };
    const Case cases[] = {
        {"plugin:kavon-shell|system_look", "{}", true, R"({"accent":null,"reduceTransparency":true})"},
        {"plugin:kavon-shell|open_settings", R"({"pane":3})", false,
         R"("invalid args `pane` for command `plugin:kavon-shell|open_settings`: invalid type: a number, expected a string")"},
        {"plugin:kavon-shell|open_settings", R"({"check":"yes"})", false,
         R"("invalid args `check` for command `plugin:kavon-shell|open_settings`: invalid type: a string, expected a boolean")"},
        {"plugin:kavon-shell|open_settings", "{}", true, "null"},
        {"plugin:kavon-shell|open_about", "{}", true, "null"},
        {"plugin:kavon-shell|open_third_party_notices", "{}", true, "null"},
        {"plugin:kavon-shell|open_everything", "{}", false,
         R"("Command plugin:kavon-shell|open_everything not allowed by ACL")"},
    };
    for (const Case& c : cases) {
        host::CallReply a = host.call(c.command, c.args);
        EXPECT_EQ(a.ok, c.ok) << c.command << " " << c.args;
        EXPECT_EQ(a.json, c.answer) << c.command << " " << c.args;
    }
    // Shows that the window came from the row with "{}": neither refused call left a window or an
    // intent behind.
    EXPECT_EQ(host.window_spec("settings")->init_script, R"(window.__KAVON_SETTINGS_INTENT__ = {"pane":null,"check":false};)");
    EXPECT_THAT(labels(shell), ElementsAre("main", "settings", "about", "notices"));
}

// Permission is granted here, which gets the call past the ACL refusal seen in the table above;
// the plug-in does not know the name either, so the answer is NotFound.
TEST(ShellCommands, AnUnknownCommandOfThePluginIsLeftToTheHost) {
    host::HostConfig config = test::shell_host_config();
    config.permissions.allowed["main"].insert("kavon-shell|open_everything");
    host::testing::TestHost host(config);
    add_shell_plugin(host, test::delva_shell_config());
    ASSERT_TRUE(host.start());
    host::CallReply a = host.call("plugin:kavon-shell|open_everything");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.refusal, host::Refusal::NotFound);
}

TEST(FatalBox, OnlyTheInstallingThreadShowsTheBoxAfterThePreviousHook) {
    std::vector<std::string> seen;
    // Both callbacks write to one list, so the list also proves that the previous hook runs before
    // the box.
    auto hook = fatal_box_hook(
        "Kavon Delva", [&](const std::string& text) { seen.push_back("previous:" + text); },
        [&](const std::string& caption, const std::string& body) { seen.push_back("box:" + caption + "|" + body); });
    std::string pt = translate("pt", "fatal.body", "Kavon Delva");
    std::string en = translate("en", "fatal.body", "Kavon Delva");

    hook("x");
    hook("");
    // Joined at once, so that the list is never written by two threads together. The worker's text
    // reaches the previous hook but opens no box, because the hook was made on the test's thread.
    std::thread([&] { hook("worker"); }).join();
    // The box shows Portuguese, then English, then the error text, with blank lines between; an
    // empty error text also drops the blank line before it.
    EXPECT_THAT(seen, ElementsAre("previous:x", "box:Kavon Delva|" + pt + "\n\n" + en + "\n\nx", "previous:",
                                  "box:Kavon Delva|" + pt + "\n\n" + en, "previous:worker"));
}

}  // namespace
}  // namespace delva::shell

/*
 * Pins the application's constants, the commands a window may call and the two functions that turn
 * build settings into addresses. Results of app_config(), host_config() and window_permissions()
 * are compared with literals written out here, so a changed version, size or permission has to be
 * changed in both places. No host is started. Part of the last test depends on the macros
 * DELVA_UPDATE_ENDPOINT and DELVA_SERVICE_URL it is compiled with.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_config.hpp"

namespace delva::app {
namespace {

TEST(AppConfig, ProductAndMainWindow) {
    const AppConfig& c = app_config();
    EXPECT_EQ(c.product.name, "Kavon Delva");
    EXPECT_EQ(c.product.version, "4.2.0");
    EXPECT_EQ(c.product.identifier, "pt.tarlo.kavon.delva");
    EXPECT_EQ(c.package_name, "delva");
    EXPECT_EQ(c.package_description, "Kavon Delva — Archicad Library Defaults Editor");
    EXPECT_EQ(c.main_window.label, "main");
    EXPECT_EQ(c.main_window.route, "/");
    EXPECT_EQ(c.main_window.title, "Kavon Delva");
    EXPECT_EQ(c.main_window.width, 1200);
    EXPECT_EQ(c.main_window.height, 800);
    EXPECT_EQ(c.main_window.min_width, 900);
    EXPECT_EQ(c.main_window.min_height, 600);
    EXPECT_EQ(c.updater.installer_mode, "passive");

    // What the host receives has to agree with the values above, and the command line passes
    // through whole, the program's name still first.
    host::HostConfig h = host_config({"delva", "x"});
    ASSERT_EQ(h.windows.size(), 1u);
    EXPECT_EQ(h.windows[0].label, "main");
    EXPECT_EQ(h.argv, (std::vector<std::string>{"delva", "x"}));
    EXPECT_EQ(h.app.version, "4.2.0");
}

TEST(AppConfig, MainSettingsAndAboutShareExactlyTheTableAndNoticesGetsNothing) {
    // An entry joins the two names that allows() takes separately with a bar. The sets are
    // compared whole, so order is irrelevant, but a command added or dropped fails here until this
    // table follows.
    const std::set<std::string> table = {
        "host|app_name", "host|app_version", "host|app_identifier", "host|emit", "host|window_label",
        "host|window_close", "host|window_destroy", "host|window_set_focus", "host|window_set_size",
        "host|window_set_theme", "host|window_set_title", "host|window_show", "host|window_start_dragging",
        "host|window_toggle_maximize", "host|dialog_message", "host|dialog_open", "host|dialog_save",
        "host|opener_open", "host|process_exit", "host|process_restart", "http|fetch", "http|fetch_send",
        "http|fetch_read_body", "http|fetch_cancel", "http|fetch_cancel_body", "kavon-shell|open_about",
        "kavon-shell|open_settings", "kavon-shell|open_third_party_notices", "kavon-shell|system_look",
        "updater|check", "updater|download", "updater|install", "updater|download_and_install",
    };
    host::Permissions p = window_permissions();
    for (const char* label : {"main", "settings", "about"}) {
        // Asserted first because at() throws for a label without an entry.
        ASSERT_TRUE(p.allowed.count(label)) << label;
        EXPECT_EQ(p.allowed.at(label), table) << label;
    }
    // The window has an entry with an empty set, not a missing one; the size of 4 then rules out a
    // further label.
    ASSERT_TRUE(p.allowed.count("notices"));
    EXPECT_TRUE(p.allowed.at("notices").empty());
    EXPECT_EQ(p.allowed.size(), 4u);

    EXPECT_TRUE(p.allows("main", "kavon-shell", "system_look"));
    EXPECT_TRUE(p.allows("about", "host", "window_destroy"));
    // Refused in turn: commands absent from the table, a window whose set is empty, and a label
    // without an entry. A near name is no match: window_toggle_maximize is listed, window_maximize
    // is not.
    EXPECT_FALSE(p.allows("main", "kavon-shell", "quit"));
    EXPECT_FALSE(p.allows("main", "host", "window_maximize"));
    EXPECT_FALSE(p.allows("main", "updater", "uninstall"));
    EXPECT_FALSE(p.allows("notices", "kavon-shell", "open_about"));
    EXPECT_FALSE(p.allows("notices", "host", "app_version"));
    EXPECT_FALSE(p.allows("other", "host", "app_version"));
}

TEST(AppConfig, UpdateEndpointAndServiceOriginComeFromTheBuildSettings) {
    EXPECT_EQ(update_endpoint(""), "");
    // The base's final slash is not doubled, and the names in double braces stay in the result as
    // they are.
    EXPECT_EQ(update_endpoint("https://updates.example/"),
              "https://updates.example/api/delva/v1/update/{{target}}/{{arch}}/{{current_version}}");
    // The path is cut off and an explicit port kept. Plain http, or a user name before the host,
    // gives an empty origin.
    EXPECT_EQ(https_origin("https://api.example.pt/api/delva/v1"), "https://api.example.pt");
    EXPECT_EQ(https_origin("https://api.example.pt:8443"), "https://api.example.pt:8443");
    EXPECT_EQ(https_origin("http://api.example.pt/"), "");
    EXPECT_EQ(https_origin("https://user@evil.example/"), "");
    EXPECT_EQ(https_origin(""), "");
    // Nothing is built in by default: no update server, no service.
    if (std::string(DELVA_UPDATE_ENDPOINT).empty()) EXPECT_TRUE(app_config().updater.endpoints.empty());
    // With a service configured this line checks nothing.
    if (std::string(DELVA_SERVICE_URL).empty()) EXPECT_EQ(app_config().web_request_origin, "");
}

}  // namespace
}  // namespace delva::app

/*
 * Checks the files built into the program and how request paths reach them. find_asset looks up an
 * exact path, resolve_asset adds the handling of queries, fragments and unknown paths on top, and
 * mime_for_path supplies the type that each embedded file must carry.
 */
#include <gtest/gtest.h>

#include "host/core/assets.hpp"
#include "host/core/mime.hpp"
#include "models/json.hpp"

namespace delva::host {
namespace {

TEST(Assets, RequestPathsFallBackToTheIndexPage) {
    const Asset* index = find_asset("/index.html");
    ASSERT_NE(index, nullptr);
    for (const char* path : {"/", "", "/settings", "/about", "/settings?token=abc", "/no/such/file.js", "/index.html#x",
                             "/?token=1"}) {
        // Pointers are compared, so the fallback must return the very same asset. Page routes such
        // as "/settings" have no file of their own and depend on this.
        EXPECT_EQ(resolve_asset(path), index) << path;
    }
    const Asset* config = find_asset("/config.json");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(resolve_asset("/config.json"), config);
    EXPECT_EQ(resolve_asset("/config.json?v=2"), config);
    EXPECT_EQ(find_asset("/settings"), nullptr);
}

TEST(Assets, ConfigJsonComesFromTheBuildSettings) {
    const Asset* config = find_asset("/config.json");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->mime, "application/json");
    // Cuts trailing newlines before parsing. For "{}\n" the last other character is at index 1, so
    // 2 characters are kept; with nothing but newlines, npos + 1 wraps to 0 and the text is empty.
    auto parsed = json::parse(config->data.substr(0, config->data.find_last_not_of("\n") + 1));
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    const json::Value* app = parsed->find("app");
    ASSERT_TRUE(app && app->is_object());
    ASSERT_TRUE(app->find("vendor"));
    EXPECT_EQ(app->find("vendor")->as_string(), "TARLO");
    const json::Value* api = parsed->find("api");
    ASSERT_TRUE(api && api->is_object());
    // Just the presence and type of these two are checked, not their values, whereas the vendor
    // and the telemetry path are fixed.
    ASSERT_TRUE(api->find("baseUrl") && api->find("baseUrl")->is_string());
    ASSERT_TRUE(api->find("apiKey") && api->find("apiKey")->is_string());
    const json::Value* endpoints = api->find("endpoints");
    ASSERT_TRUE(endpoints && endpoints->find("telemetry"));
    EXPECT_EQ(endpoints->find("telemetry")->as_string(), "/telemetry");
}

TEST(Assets, EveryFileCarriesTheMimeTypeOfItsExtension) {
    // Without this check an empty asset list would let the loop pass without testing anything.
    ASSERT_FALSE(embedded_assets().empty());
    for (const Asset& a : embedded_assets()) {
        EXPECT_EQ(a.mime, mime_for_path(a.path)) << a.path;
        EXPECT_EQ(a.path.front(), '/') << a.path;
    }
    EXPECT_EQ(find_asset("/index.html")->mime, "text/html; charset=utf-8");
}

TEST(Assets, MimeTypesByExtension) {
    // The last extension decides, whatever its case, so "/logo.SVG" is an SVG image. A dot in a
    // folder name does not count: "/dir.d/file" has no extension and gets the generic binary type,
    // as does an unknown one.
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/_app/immutable/entry/start.B1x.js", "text/javascript; charset=utf-8"},
        {"/_app/immutable/assets/0.abc.css", "text/css; charset=utf-8"},
        {"/config.json", "application/json"},
        {"/_app/version.json", "application/json"},
        {"/app-icon.png", "image/png"},
        {"/logo.SVG", "image/svg+xml"},
        {"/fonts/x.woff2", "font/woff2"},
        {"/favicon.ico", "image/x-icon"},
        {"/README", "application/octet-stream"},
        {"/archive.tar.unknown", "application/octet-stream"},
        {"/dir.d/file", "application/octet-stream"},
    };
    for (const auto& [path, mime] : cases) EXPECT_EQ(mime_for_path(path), mime) << path;
}

}  // namespace
}  // namespace delva::host

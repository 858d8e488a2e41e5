// The notices page the build generates and embeds lists exactly the libraries the build links,
// and the front end's bundled packages.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "host/core/assets.hpp"
#include "shell/src/windows.hpp"

namespace delva::shell {
namespace {

std::set<std::string> rows_of(std::string_view page, std::string_view ecosystem) {
    std::set<std::string> names;
    std::regex row("<tr data-ecosystem=\"([^\"]*)\" data-name=\"([^\"]*)\">");
    std::string text(page);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), row); it != std::sregex_iterator(); ++it) {
        if ((*it)[1].str() == ecosystem) names.insert((*it)[2].str());
    }
    return names;
}

TEST(NoticesPage, ListsTheLibrariesThisBuildLinks) {
    const host::Asset* page = host::find_asset("/" + std::string(kNoticesAsset));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->mime.substr(0, 9), "text/html");
    std::set<std::string> linked;
    std::istringstream list(DELVA_LINKED_LIBRARIES);
    for (std::string name; std::getline(list, name, ',');) linked.insert(name);
    ASSERT_FALSE(linked.empty());
    EXPECT_EQ(rows_of(page->data, "Debian"), linked);
    std::set<std::string> npm = rows_of(page->data, "npm");
    EXPECT_TRUE(npm.count("svelte") && npm.count("@sveltejs/kit"));
    // Both languages are on the page; the query chooses which shows.
    EXPECT_THAT(std::string(page->data), ::testing::HasSubstr("Licenças de terceiros"));
    EXPECT_THAT(std::string(page->data), ::testing::HasSubstr("Third-Party Licenses"));
}

}  // namespace
}  // namespace delva::shell

/*
 * Checks which addresses may be handed to the system opener, and that a refused one comes back as
 * an error naming it.
 */
#include <gtest/gtest.h>

#include "host/core/opener.hpp"

namespace delva::host {
namespace {

TEST(Opener, OnlyWebMailAndPhoneAddressesAreOpened) {
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/", true},
        {"http://example.com/a?b=c#d", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"mailto:someone@example.com", true},
        {"tel:+351210000000", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,hi", false},
        {"ftp://example.com", false},
        {"/usr/bin/xterm", false},
        {"example.com", false},
        {"-oProxyCommand=x", false},
        {"http:example.com", false},
        {"https://", false},
        {"mailto:", false},
        {"https://example.com/ a", false},
        {"https://example.com/\n", false},
        {"", false},
    };
    for (const auto& [url, ok] : cases) EXPECT_EQ(is_openable_url(url), ok) << url;
}

TEST(Opener, RefusedAddressesAreNeverLaunched) {
    auto s = launch_system_opener("file:///etc/passwd");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "URL not allowed: file:///etc/passwd");
}

}  // namespace
}  // namespace delva::host

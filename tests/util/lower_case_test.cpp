#include "util/lower_case.hpp"

#include <gtest/gtest.h>

namespace delva {
namespace {

TEST(LowerCase, FollowsTheFullUnicodeMappings) {
    const std::pair<const char*, const char*> cases[] = {
        {"İ", "i\xCC\x87"},            // capital I with dot above: i and a combining dot
        {"ΣΑΣ", "σας"},                // the sigma that ends the word is final
        {"ΣΑΣ ΣΑΣ.", "σας σας."},
        {"Σ", "σ"},                    // alone it is no word end
        {"AΣ'A", "aσ'a"},              // an apostrophe inside a word does not end it
        {"AΣ'", "aς'"},
        {"K", "k"},                   // Kelvin sign
        {"AÇÃO Ärger", "ação ärger"},
        {"PenColor", "pencolor"},
        {"already lower", "already lower"},
        {"", ""},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},  // a stray byte becomes U+FFFD
        {"Ä\xC3", "ä\xEF\xBF\xBD"},        // and so does a sequence cut short
        {"PORTA İ ΣΑΣ \xFF", "porta i\xCC\x87 σας \xEF\xBF\xBD"},  // all of it beside a sigma too
    };
    for (auto [in, out] : cases) EXPECT_EQ(lower_case(in), out) << in;
}

}  // namespace
}  // namespace delva

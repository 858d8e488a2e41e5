/*
 * Tests which texts XML may carry, the Portuguese messages given for those it may not, and the
 * search for the first invalid UTF-8 byte, where splitting the work among workers must not change
 * the answer.
 */
#include "util/xml_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace delva {
namespace {

TEST(XmlText, RefusesCharactersXmlCannotCarryWithTheFieldOrTheName) {
    // The last one is U+FFFD, the neighbour just below the refused U+FFFE.
    for (const char* good : {"", "Tijolo & cal", "tab\tline\ncr\r", "ação ✓ 𝄞", "\xEF\xBF\xBD"}) {
        EXPECT_TRUE(xml::is_xml_text(good)) << good;
    }
    // "b" is a literal of its own because \x01b would be read as one escape. The length 5 keeps
    // the bytes from the NUL on. ED A0 80 encodes a surrogate.
    for (std::string bad : {std::string("a\x01" "b"), std::string("nul\0x", 5), std::string("\xEF\xBF\xBE"),
                            std::string("\xED\xA0\x80"), std::string("\xFF")}) {
        EXPECT_FALSE(xml::is_xml_text(bad));
    }
    EXPECT_TRUE(check_xml_field_text("Name#0", "ok").ok());
    EXPECT_EQ(check_xml_field_text("ID#0", "a\x1b").error(), "ID#0: o texto contém um carácter que o XML não admite");
    EXPECT_EQ(check_xml_named_text("Nome", "a\x0b").error(), "O texto de «Nome» contém um carácter que o XML não admite");
    // XML 1.0 admits 7f, so it is the 08 after it that causes the refusal.
    EXPECT_EQ(check_xml_named_text("Descrição", "\x7f\x08").error(),
              "O texto de «Descrição» contém um carácter que o XML não admite");
}

// Checked in shares, a text gives the offset one pass gives, wherever the shares are cut: in
// the middle of a sequence, of a run of continuation bytes, or at the fault itself.
TEST(XmlText, FindsTheFirstInvalidUtf8InSharesAsInOnePass) {
    const std::string valid = "aé€𝄞b\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80z";
    std::vector<std::string> texts = {"", valid, valid + valid + valid};
    for (const std::string& bad : {std::string("\x80"), std::string("\xC3"), std::string("\xE2\x82"), std::string("\xF0\x9F\x98"),
                                   std::string("\x80\x80\x80\x80\x80"), std::string("\xED\xA0\x80"), std::string("\xFF")}) {
        // Cutting at byte offsets also splits sequences, so the fault need not be at the
        // insertion: 80 put inside é at offset 2 completes C3 80, and the stranded A9 at offset 3
        // is the first invalid byte.
        for (std::size_t at = 0; at <= valid.size(); ++at) {
            texts.push_back(valid.substr(0, at) + bad + valid.substr(at) + valid);
        }
    }
    for (const std::string& text : texts) {
        const std::size_t whole = xml::first_invalid_utf8(text);
        // Sixteen workers outnumber the bytes of the empty text and have little more than one byte
        // each in the 21 of valid.
        for (unsigned workers : {2u, 3u, 7u, 16u}) {
            EXPECT_EQ(xml::first_invalid_utf8(text, workers, 1), whole) << text << " in " << workers;
        }
    }
}

}  // namespace
}  // namespace delva

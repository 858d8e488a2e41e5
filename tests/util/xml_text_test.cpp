#include "util/xml_text.hpp"

#include <gtest/gtest.h>

namespace delva {
namespace {

TEST(XmlText, RefusesCharactersXmlCannotCarryWithTheFieldOrTheName) {
    for (const char* good : {"", "Tijolo & cal", "tab\tline\ncr\r", "ação ✓ 𝄞", "\xEF\xBF\xBD"}) {
        EXPECT_TRUE(xml::is_xml_text(good)) << good;
    }
    for (std::string bad : {std::string("a\x01" "b"), std::string("nul\0x", 5), std::string("\xEF\xBF\xBE"),
                            std::string("\xED\xA0\x80"), std::string("\xFF")}) {
        EXPECT_FALSE(xml::is_xml_text(bad));
    }
    EXPECT_TRUE(check_xml_field_text("Name#0", "ok").ok());
    EXPECT_EQ(check_xml_field_text("ID#0", "a\x1b").error(), "ID#0: o texto contém um carácter que o XML não admite");
    EXPECT_EQ(check_xml_named_text("Nome", "a\x0b").error(), "O texto de «Nome» contém um carácter que o XML não admite");
    EXPECT_EQ(check_xml_named_text("Descrição", "\x7f\x08").error(),
              "O texto de «Descrição» contém um carácter que o XML não admite");
}

}  // namespace
}  // namespace delva

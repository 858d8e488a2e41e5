/*
 * Checks a typed value against its property type: no message means it is accepted, and a refusal
 * is a Portuguese sentence with the value, the type and what was expected. One table drives both
 * outcomes, and a last check covers the blanks around a refused value.
 */
#include "engine/value_checks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>


namespace delva {
namespace {

TEST(ValueChecks, AcceptOrRefuseATypedValueWithTheExpectationOfItsType) {
    struct Case {
        std::string type;
        std::string value;
        std::string expectation;  // empty: accepted
    };
    // Type names are compared with their case, so "boolean" takes "2" and "integer" takes "x"
    // unchecked. 9223372036854775808 is one more than a signed 64-bit integer holds. For a Length,
    // 1e400 is too large for a double and refused, while 1e-400 is too small for one and still
    // accepted.
    const std::vector<Case> cases = {
        {"PenColor", "   ", ""},
        {"Boolean", "", ""},
        {"Integer", " 12 ", ""},
        {"Integer", "+12", ""},
        {"Integer", "+-1", "um número inteiro"},
        {"Integer", "-", "um número inteiro"},
        {"Integer", "9223372036854775808", "um número inteiro"},
        {"Integer", "256", ""},
        {"Material", "1.5", "um número inteiro"},
        {"PenColor", "256", "uma caneta de -1 a 255"},
        {"PenColor", "-1", ""},
        {"PenColor", "-2", "uma caneta de -1 a 255"},
        {"PenColor", "abc", "uma caneta de -1 a 255"},
        {"Length", "1e3", ""},
        {"Length", "-0.5", ""},
        {"Length", ".5", ""},
        {"Length", "1e-400", ""},
        {"Length", "1e400", "um número"},
        {"Angle", "NaN", "um número"},
        {"Angle", "inf", "um número"},
        {"Angle", "1,5", "um número"},
        {"Boolean", "YES", ""},
        {"LightSwitch", "0", ""},
        {"Boolean", "2", "verdadeiro ou falso (true/false)"},
        {"boolean", "2", ""},
        {"String", "anything", ""},
        {"integer", "x", ""},
    };
    for (const Case& c : cases) {
        const auto message = check_new_value(c.type, c.value);
        if (c.expectation.empty()) {
            EXPECT_FALSE(message) << c.type << " " << c.value << ": " << message.value_or("");
        } else {
            ASSERT_TRUE(message) << c.type << " " << c.value;
            // None of the refused values in the table has outer blanks, so each is expected in the
            // message as given.
            std::string trimmed = c.value;
            EXPECT_EQ(*message, "«" + trimmed + "» não é um valor válido para " + c.type + ": espera-se " + c.expectation);
        }
    }
    EXPECT_EQ(check_new_value("PenColor", " 300 ").value_or(""),
              "«300» não é um valor válido para PenColor: espera-se uma caneta de -1 a 255");
}

}  // namespace
}  // namespace delva

/*
 * Compares two independent routes to a virtual key code: virtual_key_of starts from the keysym of
 * a pressed key, and shell::parse_accelerator from the text of a shortcut. A shortcut fires only
 * if both arrive at the same code.
 */
#include "host/gtk/virtual_keys.hpp"

#include <gtest/gtest.h>

#include "shell/src/accel.hpp"

namespace delva::host::gtk {
namespace {

// A key pressed in the desktop's web view must meet the shortcut the menu registered for it.
TEST(VirtualKeys, EachKeyMeetsTheShortcutWrittenForIt) {
    struct Case {
        std::uint32_t keysym;
        std::string_view accelerator;
    };
    // Both cases of a letter must give one code, so 's' and 'S' share "S". Function keys are
    // consecutive: 0xffbe is F1, and adding 10 gives 0xffc8 for F11.
    const Case cases[] = {
        {'s', "S"},          {'S', "S"},          {'1', "1"},           {'0', "0"},          {0xffbe, "F1"},
        {0xffc8, "F11"},     {0xffd5, "F24"},     {0x2c, ","},          {0x2b, "Plus"},      {0x3d, "="},
        {0x2d, "Minus"},     {0x2e, "Period"},    {0x2f, "/"},          {0x3b, ";"},         {0xff0d, "Enter"},
        {0xff8d, "Return"},  {0xff1b, "Esc"},     {0xff09, "Tab"},      {0x20, "Space"},     {0xff08, "Backspace"},
        {0xffff, "Delete"},  {0xff50, "Home"},    {0xff57, "End"},      {0xff55, "PageUp"},  {0xff56, "PageDown"},
        {0xff52, "Up"},      {0xff54, "Down"},    {0xff51, "Left"},     {0xff53, "Right"},
    };
    for (const Case& c : cases) {
        auto key = shell::parse_accelerator(c.accelerator);
        // Stops here on a failed parse, since the next line dereferences key.
        ASSERT_TRUE(key) << c.accelerator;
        EXPECT_EQ(virtual_key_of(c.keysym), key->virtual_key) << c.accelerator;
    }
}

TEST(VirtualKeys, KeysWithoutAWindowsCodeAreNone) {
    EXPECT_EQ(virtual_key_of(0xffe3), std::nullopt);  // Control_L alone
    EXPECT_EQ(virtual_key_of(0xfe03), std::nullopt);  // ISO_Level3_Shift (AltGr)
    EXPECT_EQ(virtual_key_of(0xe7), std::nullopt);    // ccedilla
    // The keypad digit is the contrast to the keys above: it does have a code, 96 + 5 = 101.
    EXPECT_EQ(virtual_key_of(0xffb5), 101);           // KP_5
}

}  // namespace
}  // namespace delva::host::gtk

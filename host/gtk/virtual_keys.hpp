#pragma once

// The Windows virtual-key code of an X key symbol (GDK's keyvals are X key symbols), the
// form in which the window shell reads menu shortcuts. Kept free of GTK so that the tests can
// check the table without a display. The key handler looks the key up without Shift (the
// keyval of the key's first level), so Shift+1 is still 0x31 and Shift+= still VK_OEM_PLUS.

#include <cstdint>
#include <optional>

namespace delva::host::gtk {

struct KeysymCode {
    std::uint32_t keysym;
    std::uint16_t virtual_key;
};

inline constexpr KeysymCode kNamedKeys[] = {
    {0xff08, 8},    // BackSpace
    {0xff09, 9},    // Tab
    {0xfe20, 9},    // ISO_Left_Tab (Shift+Tab)
    {0xff0d, 13},   // Return
    {0xff8d, 13},   // KP_Enter
    {0xff1b, 27},   // Escape
    {0x0020, 32},   // space
    {0xff55, 33},   // Page_Up
    {0xff56, 34},   // Page_Down
    {0xff57, 35},   // End
    {0xff50, 36},   // Home
    {0xff51, 37},   // Left
    {0xff52, 38},   // Up
    {0xff53, 39},   // Right
    {0xff54, 40},   // Down
    {0xff63, 45},   // Insert
    {0xffff, 46},   // Delete
    {0xffaa, 106},  // KP_Multiply
    {0xffab, 107},  // KP_Add
    {0xffad, 109},  // KP_Subtract
    {0xffae, 110},  // KP_Decimal
    {0xffaf, 111},  // KP_Divide
    {0x003b, 186},  // semicolon
    {0x002b, 187},  // plus (its own key on Portuguese keyboards)
    {0x003d, 187},  // equal
    {0x002c, 188},  // comma
    {0x002d, 189},  // minus
    {0x002e, 190},  // period
    {0x002f, 191},  // slash
    {0x0060, 192},  // grave
    {0x005b, 219},  // bracketleft
    {0x005c, 220},  // backslash
    {0x005d, 221},  // bracketright
    {0x0027, 222},  // apostrophe
};

constexpr std::optional<std::uint16_t> virtual_key_of(std::uint32_t keysym) {
    if (keysym >= 'a' && keysym <= 'z') return static_cast<std::uint16_t>(keysym - 'a' + 'A');
    if ((keysym >= 'A' && keysym <= 'Z') || (keysym >= '0' && keysym <= '9')) return static_cast<std::uint16_t>(keysym);
    if (keysym >= 0xffbe && keysym <= 0xffd5) return static_cast<std::uint16_t>(112 + (keysym - 0xffbe));  // F1-F24
    if (keysym >= 0xffb0 && keysym <= 0xffb9) return static_cast<std::uint16_t>(96 + (keysym - 0xffb0));   // KP_0-9
    for (const KeysymCode& k : kNamedKeys) {
        if (k.keysym == keysym) return k.virtual_key;
    }
    return std::nullopt;
}

}  // namespace delva::host::gtk

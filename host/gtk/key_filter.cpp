/*
 * Turns a GDK key event into a virtual-key code and modifier flags, looking the key up again
 * without modifiers so that Shift does not change which key is reported.
 */
#include "host/gtk/key_filter.hpp"

#include "host/gtk/virtual_keys.hpp"

namespace delva::host::gtk {

std::optional<KeyPress> key_press_of(const GdkEventKey& event) {
    if (event.is_modifier) return std::nullopt;
    guint keyval = event.keyval;
    GdkDisplay* display = event.window != nullptr ? gdk_window_get_display(event.window) : gdk_display_get_default();
    if (GdkKeymap* keymap = display != nullptr ? gdk_keymap_get_for_display(display) : nullptr) {
        guint unshifted = 0;
        // Shift+1 on a US layout arrives as "exclam" and becomes "1" here. When the lookup fails,
        // the event's own keyval stands.
        if (gdk_keymap_translate_keyboard_state(keymap, event.hardware_keycode, static_cast<GdkModifierType>(0),
                                                event.group, &unshifted, nullptr, nullptr, nullptr)) {
            keyval = unshifted;
        }
    }
    auto code = virtual_key_of(keyval);
    if (!code) return std::nullopt;
    KeyPress key;
    key.virtual_key = *code;
    key.ctrl = (event.state & GDK_CONTROL_MASK) != 0;
    key.alt = (event.state & GDK_MOD1_MASK) != 0;
    key.shift = (event.state & GDK_SHIFT_MASK) != 0;
    key.altgr = (event.state & GDK_MOD5_MASK) != 0;
    return key;
}

}  // namespace delva::host::gtk

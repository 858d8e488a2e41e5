/*
 * Turns shortcut texts into key codes with modifier flags, stores them by menu item id and runs
 * the matching item when such a key is pressed. register_accelerator parses and stores;
 * on_accelerator_key builds the same kind of key from a press, looks it up, checks the item in the
 * current menu and posts dispatch_menu_id to the main loop. The registry is host state guarded by
 * its own mutex and must be present before shortcuts are registered, or the registrations are
 * dropped silently.
 */
#include "accel.hpp"

#include <algorithm>
#include <charconv>

#include "host/core/log.hpp"
#include "host/core/text.hpp"
#include "lib.hpp"
#include "menu_events.hpp"

namespace delva::shell {
namespace {

using host::ascii_lower;
constexpr auto trim = host::trim_blanks;

// The pieces of a modifier part ("Ctrl+Shift"), each trimmed; empty pieces are skipped, and a
// piece of blanks alone comes out empty.
std::vector<std::string_view> modifier_words(std::string_view modifiers) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    // The bound includes size() because start lands there after a trailing plus: "Ctrl+" gives
    // "Ctrl" and then an empty piece, which is skipped.
    while (start <= modifiers.size()) {
        std::size_t plus = modifiers.find('+', start);
        std::string_view piece = modifiers.substr(start, plus == std::string_view::npos ? plus : plus - start);
        // Emptiness is tested before trimming. So "Ctrl++Shift" gives two words, while "Ctrl+
        // +Shift" gives three, the middle one empty, and parse_accelerator refuses it.
        if (!piece.empty()) words.push_back(trim(piece));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    return words;
}

// Expects lower case. "cmd", "command" and "super" are left to set_modifier, so that
// holds_ctrl_and_alt does not count them.
bool is_ctrl_word(std::string_view m) {
    return m == "ctrl" || m == "control" || m == "cmdorctrl" || m == "cmdorcontrol" || m == "commandorctrl" ||
           m == "commandorcontrol";
}

struct NamedKey {
    std::string_view word;
    std::uint16_t code;
};

// Words must be lower case, as key_code compares them with lowered text. Several spellings may
// share a code: "+", "=" and "plus" all give 187.
constexpr NamedKey kKeyWords[] = {
    {"+", 187},       {"=", 187},       {",", 188},         {"-", 189},        {".", 190},
    {"/", 191},       {"?", 191},       {";", 186},         {"plus", 187},     {"minus", 189},
    {"comma", 188},   {"period", 190},  {"up", 38},         {"arrowup", 38},   {"down", 40},
    {"arrowdown", 40}, {"left", 37},    {"arrowleft", 37},  {"right", 39},     {"arrowright", 39},
    {"esc", 27},      {"escape", 27},   {"tab", 9},         {"enter", 13},     {"return", 13},
    {"space", 32},    {"backspace", 8}, {"delete", 46},     {"home", 36},      {"end", 35},
    {"pageup", 33},   {"pagedown", 34},
};

// Tries a single letter or digit, then a function key, then the table; no value means an unknown
// key.
std::optional<std::uint16_t> key_code(std::string_view word) {
    if (word.size() == 1) {
        char c = word[0];
        // The virtual key codes of letters and digits equal their upper-case ASCII codes: "s"
        // gives 83 and "5" gives 53.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<std::uint16_t>(c);
    }
    std::string lower = ascii_lower(word);
    if (lower.size() > 1 && lower[0] == 'f') {
        std::string_view digits = std::string_view(lower).substr(1);
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        unsigned n = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // The number must fill the rest of the word; "f5x" goes on to the table and finds nothing
        // there.
        if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size()) {
            // F1 is 112, so "F5" gives 116 and "F24" gives 135; "F0" and "F25" are refused.
            if (n >= 1 && n <= 24) return static_cast<std::uint16_t>(111 + n);
            return std::nullopt;
        }
    }
    for (const NamedKey& k : kKeyWords) {
        if (k.word == lower) return k.code;
    }
    return std::nullopt;
}

// Sets one flag and leaves the others alone, so repeated or equivalent words do no harm:
// "Ctrl+Cmd" sets ctrl once. An unknown word changes nothing and returns false.
bool set_modifier(std::string_view word, AcceleratorKey& key) {
    std::string m = ascii_lower(word);
    if (is_ctrl_word(m) || m == "cmd" || m == "command" || m == "super") {
        key.ctrl = true;
    } else if (m == "alt" || m == "option") {
        key.alt = true;
    } else if (m == "shift") {
        key.shift = true;
    } else {
        return false;
    }
    return true;
}

}  // namespace

std::optional<AcceleratorKey> parse_accelerator(std::string_view text) {
    text = trim(text);
    std::string_view key_word;
    std::string_view modifiers;
    // Here the key is the plus sign itself: "Ctrl++" gives key "+" and modifiers "Ctrl". The size
    // check keeps size() - 2 from wrapping around. A lone "+" takes the next branch, leaves no key
    // word and is refused.
    if (text.size() > 1 && text.substr(text.size() - 2) == "++") {
        key_word = "+";
        modifiers = text.substr(0, text.size() - 2);
    } else if (auto plus = text.rfind('+'); plus != std::string_view::npos) {
        // The last plus separates the key: "Ctrl+Shift+S" gives "S" and "Ctrl+Shift".
        key_word = text.substr(plus + 1);
        modifiers = text.substr(0, plus);
    } else {
        key_word = text;
    }
    key_word = trim(key_word);
    if (key_word.empty()) return std::nullopt;
    auto code = key_code(key_word);
    if (!code) return std::nullopt;
    AcceleratorKey key;
    key.virtual_key = *code;
    for (std::string_view word : modifier_words(modifiers)) {
        // One unknown modifier voids the whole shortcut; ignoring it would bind a different key
        // combination.
        if (word.empty() || !set_modifier(word, key)) return std::nullopt;
    }
    return key;
}

// Looks at every word, the key included, and does not check that the text parses. "Ctrl+Alt+Q" is
// true, but "Cmd+Alt+Q" is false although parsing it sets both flags.
bool holds_ctrl_and_alt(std::string_view accelerator) {
    bool ctrl = false;
    bool alt = false;
    for (std::string_view word : modifier_words(accelerator)) {
        std::string m = ascii_lower(word);
        ctrl = ctrl || is_ctrl_word(m);
        alt = alt || m == "alt" || m == "option";
    }
    return ctrl && alt;
}

// Without a key the entry is removed, so an item has at most one shortcut and no stale one.
void AcceleratorRegistry::set(const std::string& id, std::optional<AcceleratorKey> key) {
    std::lock_guard lock(mutex_);
    if (key) {
        entries_[id] = *key;
    } else {
        entries_.erase(id);
    }
}

std::optional<AcceleratorKey> AcceleratorRegistry::get(std::string_view id) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(std::string(id));
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> AcceleratorRegistry::matching(const AcceleratorKey& key) const {
    std::vector<std::string> ids;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, entry] : entries_) {
            if (entry == key) ids.push_back(id);
        }
    }
    // Sorted so that the caller, which takes the first id, picks the same item each time when
    // several share a key.
    std::sort(ids.begin(), ids.end());
    return ids;
}

void register_accelerator(host::Host& host, const std::string& id, std::optional<std::string_view> text) {
    auto registry = host.state<AcceleratorRegistry>();
    if (!registry) return;
    // Text that does not parse counts as no text: it removes the item's earlier shortcut.
    registry->set(id, text ? parse_accelerator(*text) : std::nullopt);
}

void register_menu_handler(host::Host& host, std::function<void(host::Host&, const std::string&)> handler) {
    auto state = std::make_shared<MenuHandlerState>();
    state->handler = std::move(handler);
    (void)host.manage(std::move(state));
}

// Searches depth first and returns at the first item with this id.
ItemState menu_item_enabled(const std::vector<host::MenuItem>& items, std::string_view id) {
    for (const host::MenuItem& item : items) {
        switch (item.kind) {
            case host::MenuItemKind::Submenu: {
                ItemState inner = menu_item_enabled(item.children, id);
                // This break leaves the switch only; the search goes on with the next item.
                if (inner == ItemState::NotFound) break;
                // An item counts as enabled only if every submenu around it is: an enabled item
                // inside a disabled submenu comes out Disabled.
                return inner == ItemState::Enabled && item.enabled ? ItemState::Enabled : ItemState::Disabled;
            }
            case host::MenuItemKind::Predefined:
            case host::MenuItemKind::Separator:
                break;
            case host::MenuItemKind::Normal:
            case host::MenuItemKind::Check:
                if (item.id == id) return item.enabled ? ItemState::Enabled : ItemState::Disabled;
                break;
        }
    }
    return ItemState::NotFound;
}

// Returns true when the press is taken as a shortcut, and false when it should go on to the page.
bool on_accelerator_key(host::Host& host, const std::string& window, const host::KeyPress& press) {
    // AltGr types characters (Ctrl+Alt on Windows keyboards): never a shortcut.
    if (press.altgr) return false;
    auto registry = host.state<AcceleratorRegistry>();
    if (!registry) return false;
    AcceleratorKey key{press.virtual_key, press.ctrl, press.alt, press.shift};
    auto ids = registry->matching(key);
    if (ids.empty()) return false;
    // Only the first match is considered; if it turns out disabled, the others are not tried.
    const std::string& id = ids.front();
    // Inside the shell's own windows only their own closing and the Settings item act.
    if (is_shell_window(window) && !is_shell_menu_id(id)) return false;
    host::MenuModel menu = host.menu();
    // Read from the menu at the time of the press, so a change of state counts at once. An id
    // missing from the menu is refused like a disabled one.
    if (menu.menus.empty() || menu_item_enabled(menu.menus, id) != ItemState::Enabled) return false;
    // Never inside the key handler: the action may open windows or wait for the loop. Posted
    // tasks run in press order and are dropped once the loop has ended.
    host.post_to_main([&host, id] { dispatch_menu_id(host, id); });
    // The action has only been posted at this point and may not have run yet.
    return true;
}

void dispatch_menu_id(host::Host& host, const std::string& id) {
    // A missing state and an empty handler both lead to the shell's own handle_menu_event; a
    // registered handler replaces it entirely.
    if (auto state = host.state<MenuHandlerState>(); state && state->handler) {
        state->handler(host, id);
        return;
    }
    (void)handle_menu_event(host, id);
}

}  // namespace delva::shell

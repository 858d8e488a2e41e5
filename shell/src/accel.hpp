#pragma once

// Menu shortcuts while a web view has the keyboard focus. The native menu bar only shows its
// shortcuts; the keys reach the web view, whose key handler asks the registry here. A match
// of an enabled item is kept from the page and its menu action runs on the event loop once
// the key handler has returned.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/core/host.hpp"

namespace delva::shell {

struct AcceleratorKey {
    std::uint16_t virtual_key = 0;  // Windows virtual-key code
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool operator==(const AcceleratorKey&) const = default;
};

// "Ctrl+S", "CmdOrCtrl+Shift+S", "F11", "Ctrl++"; none when a word is not understood.
std::optional<AcceleratorKey> parse_accelerator(std::string_view text);

// True when the text holds Ctrl and Alt together, which Windows keyboards type as AltGr. Only
// the words that mean Ctrl there count ("cmd", "command" and "super" do not).
bool holds_ctrl_and_alt(std::string_view accelerator);

class AcceleratorRegistry {
public:
    void set(const std::string& id, std::optional<AcceleratorKey> key);
    std::optional<AcceleratorKey> get(std::string_view id) const;
    // The ids whose shortcut is exactly this key, smallest in byte order first.
    std::vector<std::string> matching(const AcceleratorKey& key) const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, AcceleratorKey> entries_;
};

// Stores the id's shortcut; no text, or a text that does not parse, removes the id's entry.
void register_accelerator(host::Host& host, const std::string& id, std::optional<std::string_view> text);

// The application's menu handler, which the shell calls for shortcuts; without it the shell's
// own handler runs.
struct MenuHandlerState {
    std::function<void(host::Host&, const std::string& id)> handler;
};
// Registers the handler unless one is managed already.
void register_menu_handler(host::Host& host, std::function<void(host::Host&, const std::string&)> handler);

enum class ItemState : std::uint8_t { Enabled, Disabled, NotFound };
// Depth first; predefined items never match and an item inside a disabled submenu counts as
// disabled.
ItemState menu_item_enabled(const std::vector<host::MenuItem>& items, std::string_view id);

// The key filter of every web view (see add_shell_plugin): true when the key was taken.
bool on_accelerator_key(host::Host& host, const std::string& window, const host::KeyPress& key);

// Runs the menu action of an id: the application's handler, else the shell's.
void dispatch_menu_id(host::Host& host, const std::string& id);

}  // namespace delva::shell

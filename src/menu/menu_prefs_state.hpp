#pragma once

// What the application menu is built from besides the recent projects: the language and the
// captions and flags the front end reports. Held for the whole run, across menu rebuilds.

#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace delva::menu {

struct MenuPrefs {
    std::string locale = "pt";
    std::optional<std::string> undo_label;
    std::optional<std::string> redo_label;
    bool sidebar_visible = true;
    bool help_visible = false;
    bool operator==(const MenuPrefs&) const = default;
};

class MenuPrefsState {
public:
    MenuPrefs get() const {
        std::lock_guard lock(mutex_);
        return prefs_;
    }
    // Changes the preferences under the mutex and gives what `change` returns. Never call a
    // host operation from inside `change`.
    template <class F>
    auto update(F&& change) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(change)(prefs_);
    }

private:
    mutable std::mutex mutex_;
    MenuPrefs prefs_;
};

}  // namespace delva::menu

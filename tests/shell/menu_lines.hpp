#pragma once

// A menu as lines a test can compare: "id=text" for items ("id=text (off)" when disabled),
// "(role)text" for system items, "-" for separators, "[text]" for a nested submenu.

#include <string>
#include <vector>

#include "host/core/host.hpp"

namespace delva::test {

inline std::vector<std::string> menu_lines(const host::MenuItem& menu) {
    std::vector<std::string> out;
    for (const auto& item : menu.children) {
        switch (item.kind) {
            case host::MenuItemKind::Separator: out.push_back("-"); break;
            case host::MenuItemKind::Predefined:
                out.push_back("(" + std::string(host::menu_role_name(item.role)) + ")" + item.text);
                break;
            case host::MenuItemKind::Submenu: out.push_back("[" + item.text + "]"); break;
            default: out.push_back(item.id + "=" + item.text + (item.enabled ? "" : " (off)")); break;
        }
    }
    return out;
}

inline std::vector<std::string> menu_titles(const host::MenuModel& bar) {
    std::vector<std::string> out;
    for (const auto& menu : bar.menus) out.push_back(menu.text);
    return out;
}

}  // namespace delva::test

/*
 * Looks up items in a menu model by id and renders the model as JSON. Both walk the tree
 * recursively through each item's children, and neither keeps state between calls. The lookup
 * returns a pointer into the model itself, so a caller with a mutable model can change the item in
 * place and the next rendering shows it.
 */
#include "host/core/host.hpp"

namespace delva::host {
namespace {

// Depth first, an item before its children, so the first of duplicate ids wins. An item with an
// empty id can't match, but its children are still searched. The pointer dangles once a vector
// holding the item or one of its ancestors reallocates.
template <class Item>
Item* find_in(std::vector<Item>& items, std::string_view id) {
    for (auto& item : items) {
        if (!item.id.empty() && item.id == id) return &item;
        if (auto* found = find_in(item.children, id)) return found;
    }
    return nullptr;
}

// Keeps the same order as the mutable overload, so both find the same item.
template <class Item>
const Item* find_in(const std::vector<Item>& items, std::string_view id) {
    for (const auto& item : items) {
        if (!item.id.empty() && item.id == id) return &item;
        if (const auto* found = find_in(item.children, id)) return found;
    }
    return nullptr;
}

std::string_view kind_name(MenuItemKind kind) {
    switch (kind) {
        case MenuItemKind::Normal: return "normal";
        case MenuItemKind::Check: return "check";
        case MenuItemKind::Separator: return "separator";
        case MenuItemKind::Submenu: return "submenu";
        case MenuItemKind::Predefined: return "predefined";
    }
    return "normal";
}

// "role" appears only on predefined items and "children" only on submenus, where it is an empty
// array if there are none. The other members are always present, even on a separator.
json::Value item_json(const MenuItem& item) {
    json::Value::ObjectStorage m;
    m.push_back({"id", json::Value::string(item.id), {}});
    m.push_back({"text", json::Value::string(item.text), {}});
    m.push_back({"kind", json::Value::string(std::string(kind_name(item.kind))), {}});
    m.push_back({"enabled", json::Value::boolean(item.enabled), {}});
    m.push_back({"checked", json::Value::boolean(item.checked), {}});
    // An item without a shortcut gets null rather than an empty string.
    m.push_back({"accelerator", item.accelerator.empty() ? json::Value::null() : json::Value::string(item.accelerator), {}});
    if (item.kind == MenuItemKind::Predefined) {
        m.push_back({"role", json::Value::string(std::string(menu_role_name(item.role))), {}});
    }
    m.push_back({"mnemonic", json::Value::boolean(item.mnemonic), {}});
    if (item.kind == MenuItemKind::Submenu) {
        json::Value::ArrayStorage children;
        for (const auto& child : item.children) children.push_back(item_json(child));
        m.push_back({"children", json::Value::array(std::move(children)), {}});
    }
    return json::Value::object(std::move(m));
}

}  // namespace

std::string_view menu_role_name(MenuRole role) {
    switch (role) {
        case MenuRole::None: return "";
        case MenuRole::Undo: return "undo";
        case MenuRole::Redo: return "redo";
        case MenuRole::Cut: return "cut";
        case MenuRole::Copy: return "copy";
        case MenuRole::Paste: return "paste";
        case MenuRole::SelectAll: return "selectAll";
    }
    return "";
}

MenuItem* find_menu_item(MenuModel& model, std::string_view id) {
    if (id.empty()) return nullptr;
    return find_in(model.menus, id);
}

const MenuItem* find_menu_item(const MenuModel& model, std::string_view id) {
    if (id.empty()) return nullptr;
    return find_in(model.menus, id);
}

// Top-level menus have the same shape as nested items; a model without menus gives {"menus": []}.
json::Value menu_to_json(const MenuModel& model) {
    json::Value::ArrayStorage menus;
    for (const auto& menu : model.menus) menus.push_back(item_json(menu));
    json::Value::ObjectStorage root;
    root.push_back({"menus", json::Value::array(std::move(menus)), {}});
    return json::Value::object(std::move(root));
}

}  // namespace delva::host

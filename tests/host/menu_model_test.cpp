/*
 * Checks lookup by id and the JSON form of a menu tree. Both tests start from a fresh sample_menu,
 * so a change made by one cannot reach the other. The sample holds a normal item, a separator, a
 * check item and a submenu inside a submenu.
 */
#include <gtest/gtest.h>

#include "host/core/host.hpp"

namespace delva::host {
namespace {

MenuModel sample_menu() {
    // The two flags are enabled, then checked. Inner items come first because each parent takes
    // its children when it is built.
    MenuItem save{"save_project", "Guardar", MenuItemKind::Normal, true, false, "Ctrl+S", {}};
    MenuItem sep{"", "", MenuItemKind::Separator, true, false, "", {}};
    MenuItem recent{"recent:/tmp/a.delva", "/tmp/a.delva", MenuItemKind::Normal, true, false, "", {}};
    MenuItem open_recent{"open_recent", "Abrir recente", MenuItemKind::Submenu, true, false, "", {recent}};
    MenuItem file{"file", "&Ficheiro", MenuItemKind::Submenu, true, false, "", {save, sep, open_recent}};
    MenuItem sidebar{"toggle_sidebar", "Barra lateral", MenuItemKind::Check, false, true, "", {}};
    MenuItem view{"view", "Ver", MenuItemKind::Submenu, true, false, "", {sidebar}};
    return MenuModel{{file, view}};
}

TEST(MenuModel, ItemsAreFoundByIdAtAnyDepth) {
    MenuModel m = sample_menu();
    ASSERT_NE(find_menu_item(m, "recent:/tmp/a.delva"), nullptr);
    EXPECT_EQ(find_menu_item(m, "recent:/tmp/a.delva")->text, "/tmp/a.delva");
    EXPECT_EQ(find_menu_item(m, "toggle_sidebar")->kind, MenuItemKind::Check);
    EXPECT_EQ(find_menu_item(m, "nope"), nullptr);
    // The sample does hold an item with an empty id, so a plain comparison of ids would return it.
    EXPECT_EQ(find_menu_item(m, ""), nullptr);  // separators have no id
    // The lookup returns a pointer into the model itself, so the change shows in the next lookup.
    find_menu_item(m, "save_project")->enabled = false;
    EXPECT_FALSE(find_menu_item(std::as_const(m), "save_project")->enabled);
}

TEST(MenuModel, JsonFormListsEveryItemWithItsStates) {
    std::string json = json::write_compact(menu_to_json(sample_menu()));
    // The text is compared whole, so key order counts. An empty accelerator becomes null, only
    // submenus get "children", and the "&" stays in the text.
    EXPECT_EQ(json,
              R"({"menus":[{"id":"file","text":"&Ficheiro","kind":"submenu","enabled":true,"checked":false,"accelerator":null,"mnemonic":true,"children":[)"
              R"({"id":"save_project","text":"Guardar","kind":"normal","enabled":true,"checked":false,"accelerator":"Ctrl+S","mnemonic":true},)"
              R"({"id":"","text":"","kind":"separator","enabled":true,"checked":false,"accelerator":null,"mnemonic":true},)"
              R"({"id":"open_recent","text":"Abrir recente","kind":"submenu","enabled":true,"checked":false,"accelerator":null,"mnemonic":true,"children":[)"
              R"({"id":"recent:/tmp/a.delva","text":"/tmp/a.delva","kind":"normal","enabled":true,"checked":false,"accelerator":null,"mnemonic":true}]}]},)"
              R"({"id":"view","text":"Ver","kind":"submenu","enabled":true,"checked":false,"accelerator":null,"mnemonic":true,"children":[)"
              R"({"id":"toggle_sidebar","text":"Barra lateral","kind":"check","enabled":false,"checked":true,"accelerator":null,"mnemonic":true}]}]})");
}

}  // namespace
}  // namespace delva::host

// Menu shortcuts inside web views: reading accelerator texts, matching a key press against the
// registry and the menu, and handing the id to the menu handler after the key handler.

#include "shell/src/accel.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/src/menu.hpp"
#include "shell/shell_fixture.hpp"

namespace delva::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::ShellHost;

// Table test over parse_accelerator. An AcceleratorKey row reads key, Ctrl, Alt, Shift, so
// "CmdOrCtrl+Shift+S" becomes {83, true, false, true}. Option counts as Alt, Super as Ctrl, a
// repeated modifier changes nothing, and letter case and outer blanks are ignored.
TEST(Accelerators, TextsReadAsTheirVirtualKeys) {
    struct Case {
        std::string_view text;
        std::optional<AcceleratorKey> expected;
    };
    // Function keys count up from F1 = 112, so F11 is 122 and F24, the last accepted, is 135; F0
    // and F25 give nullopt. The plus sign is both separator and key: "Ctrl++" reads as Ctrl with
    // the plus key, while "+" alone and "Ctrl+" name no key.
    const Case cases[] = {
        {"Ctrl++", AcceleratorKey{187, true, false, false}},
        {"Ctrl+Plus", AcceleratorKey{187, true, false, false}},
        {"Ctrl+=", AcceleratorKey{187, true, false, false}},
        {"f11", AcceleratorKey{122, false, false, false}},
        {"F11", AcceleratorKey{122, false, false, false}},
        {"  F11 ", AcceleratorKey{122, false, false, false}},
        {"F1", AcceleratorKey{112, false, false, false}},
        {"F24", AcceleratorKey{135, false, false, false}},
        {"CmdOrCtrl+Shift+S", AcceleratorKey{83, true, false, true}},
        {"CmdOrCtrl+1", AcceleratorKey{49, true, false, false}},
        {"Ctrl+,", AcceleratorKey{188, true, false, false}},
        {"Alt+F4", AcceleratorKey{115, false, true, false}},
        {"Option+Super+x", AcceleratorKey{88, true, true, false}},
        {"Ctrl+Ctrl+arrowUp", AcceleratorKey{38, true, false, false}},
        {"shift+PageDown", AcceleratorKey{34, false, false, true}},
        {"+", std::nullopt},
        {"Ctrl+", std::nullopt},
        {"F25", std::nullopt},
        {"F0", std::nullopt},
        {"Ctrl+Fn+S", std::nullopt},
        {"Ctrl+ +S", std::nullopt},
        {"", std::nullopt},
        {"Ctrl+Enterr", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_accelerator(c.text), c.expected) << c.text;
}

// Registering an unreadable text under a known id erases the entry instead of keeping the old one;
// otherwise Ctrl+S would go on running "save" after its shortcut had been changed.
TEST(Accelerators, AnUnreadableShortcutRemovesTheOneBefore) {
    ShellHost shell;
    auto registry = shell.host().state<AcceleratorRegistry>();
    register_accelerator(shell.host(), "save", "Ctrl+S");
    // Without this check the last expectation could pass merely because nothing had been
    // registered.
    ASSERT_TRUE(registry->get("save"));
    register_accelerator(shell.host(), "save", "Ctrl+Fn+S");
    EXPECT_FALSE(registry->get("save"));
}

// A key press is matched against both the registry and the installed menu, so SetUp fills the two
// together: menu_item registers the shortcut while it makes the item, and set_menu installs the
// bar that holds it.
class Shortcuts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(shell.started());
        host::Host& h = shell.host();
        host::MenuModel bar = build_standard_menu(h, ShellPrefs{}, [&] {
            StandardMenuExtras extras;
            // The two Ctrl+B items stand with b_second first, so that menu order and byte order of
            // the ids give different answers.
            extras.file_after_close = {menu_item(h, "save_project", "Guardar", true, "CmdOrCtrl+S"),
                                       menu_item(h, "b_second", "B", true, "Ctrl+B"),
                                       menu_item(h, "a_first", "A", true, "Ctrl+B"),
                                       menu_item(h, "shift_a", "A", true, "Shift+A")};
            extras.edit_undo_redo = {menu_item(h, "undo", "Desfazer", false, "CmdOrCtrl+Z")};
            // The item itself is enabled and only its submenu is off, which tests that the state
            // of the parent counts.
            extras.submenus = {submenu("", "Fluxo", {menu_item(h, "go_load", "Carregar", true, "CmdOrCtrl+1")}, false)};
            return extras;
        }());
        ASSERT_TRUE(h.set_menu(bar));
    }

    // KeyPress reads key, Ctrl, Alt, Shift, AltGr. A letter's virtual key is its upper-case ASCII
    // code, so 'S' is the 83 that the registry holds.
    static host::KeyPress ctrl(std::uint16_t key) { return {key, true, false, false, false}; }

    ShellHost shell;
};

TEST_F(Shortcuts, AMatchOfAnEnabledItemIsTakenAndDispatchedAfterTheKeyHandler) {
    EXPECT_TRUE(shell.host().press_key("main", ctrl('S')));
    EXPECT_TRUE(shell.host().press_key("main", ctrl('S')));  // an auto-repeated press acts again
    EXPECT_THAT(shell.dispatched(), ElementsAre("save_project", "save_project"));
}

// Modifiers must match exactly, in both directions: an extra Shift spoils Ctrl+S, and a missing
// one spoils Shift+A. False from press_key means the page gets the key.
TEST_F(Shortcuts, KeysThatMatchNoEnabledItemReachThePage) {
    struct Case {
        std::string_view what;
        host::KeyPress key;
    };
    const Case cases[] = {
        {"Ctrl+Shift+S is not Ctrl+S", {'S', true, false, true, false}},
        {"A alone is not Shift+A", {'A', false, false, false, false}},
        {"the disabled Undo", ctrl('Z')},
        {"an item inside a disabled submenu", ctrl('1')},
        {"AltGr with the keys of Ctrl+S", {'S', true, false, false, true}},
        {"a key nobody registered", ctrl('Q')},
    };
    for (const Case& c : cases) EXPECT_FALSE(shell.host().press_key("main", c.key)) << c.what;
    EXPECT_THAT(shell.dispatched(), IsEmpty());
}

TEST_F(Shortcuts, OfTwoIdsWithOneShortcutTheFirstInByteOrderRuns) {
    EXPECT_TRUE(shell.host().press_key("main", ctrl('B')));
    EXPECT_THAT(shell.dispatched(), ElementsAre("a_first"));
}

// Ctrl+S is enabled in the menu and still refused here, because the focus of the press is a shell
// window. Ctrl+W and Ctrl+comma (188) pass, and their ids reach the same menu handler as presses
// in "main".
TEST_F(Shortcuts, InsideAShellWindowOnlyItsClosingAndTheSettingsAct) {
    ASSERT_TRUE(shell.host().open_window(host::WindowSpec{.label = "settings", .route = "/settings"}));
    EXPECT_FALSE(shell.host().press_key("settings", ctrl('S')));
    EXPECT_TRUE(shell.host().press_key("settings", ctrl('W')));
    EXPECT_TRUE(shell.host().press_key("settings", ctrl(188)));
    EXPECT_THAT(shell.dispatched(), ElementsAre("close_window", "settings"));
}

TEST_F(Shortcuts, WithoutAMenuNoKeyIsTaken) {
    ASSERT_TRUE(shell.host().set_menu({}));
    EXPECT_FALSE(shell.host().press_key("main", ctrl('S')));
}

// Passing false leaves out register_menu_handler, so the id falls through to the shell's own
// handling, which asks "main" to close.
TEST(ShortcutDispatch, WithoutAnApplicationHandlerTheShellsOwnRuns) {
    ShellHost shell(false);
    ASSERT_TRUE(shell.started());
    ASSERT_TRUE(shell.host().set_menu(build_standard_menu(shell.host(), ShellPrefs{}, {})));
    EXPECT_TRUE(shell.host().press_key("main", {'W', true, false, false, false}));
    // Dispatch is queued on the loop, so the close request can be read only after the queue has
    // drained.
    shell.host().wait_idle();
    EXPECT_THAT(shell.host().close_requests(), ElementsAre("main"));
}

// Ctrl+W belongs to the standard menu and would be taken while the loop runs; after stop() the
// press is reported as not taken.
TEST(ShortcutDispatch, PressesAfterTheLoopEndedAreDropped) {
    ShellHost shell;
    ASSERT_TRUE(shell.host().set_menu(build_standard_menu(shell.host(), ShellPrefs{}, {})));
    ASSERT_TRUE(shell.host().stop());
    EXPECT_FALSE(shell.host().press_key("main", {'W', true, false, false, false}));
}

// The search goes down through nested submenus and combines states on the way: an enabled item in
// a disabled submenu is Disabled, and "deep", two levels down, is Enabled.
TEST(MenuItemState, PredefinedItemsNeverMatchAndSubmenusPassOnTheirState) {
    host::MenuItem undo_system;
    undo_system.kind = host::MenuItemKind::Predefined;
    undo_system.role = host::MenuRole::Undo;
    // The id equals the one searched for, so NotFound can only come from the item being
    // Predefined.
    undo_system.id = "undo";
    std::vector<host::MenuItem> items = {
        submenu("", "Editar", {undo_system}),
        submenu("", "Fluxo", {host::MenuItem{.id = "go_load", .text = "x"}}, false),
        submenu("", "Ficheiro", {host::MenuItem{.id = "save", .text = "x", .enabled = false}}),
        submenu("", "Ver", {submenu("", "inner", {host::MenuItem{.id = "deep", .text = "x"}})}),
    };
    EXPECT_EQ(menu_item_enabled(items, "undo"), ItemState::NotFound);
    EXPECT_EQ(menu_item_enabled(items, "go_load"), ItemState::Disabled);
    EXPECT_EQ(menu_item_enabled(items, "save"), ItemState::Disabled);
    EXPECT_EQ(menu_item_enabled(items, "deep"), ItemState::Enabled);
    EXPECT_EQ(menu_item_enabled(items, "missing"), ItemState::NotFound);
}

}  // namespace
}  // namespace delva::shell

// The shell's texts and its standard menu bar: languages, separators, the places of the
// application's items, and the shortcuts each build registers for web views.

#include "shell/src/menu.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/core/log.hpp"
#include "commands/state_commands_fixture.hpp"
#include "shell/menu_lines.hpp"
#include "shell/shell_fixture.hpp"

namespace delva::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::ShellHost;

auto lines = [](const host::MenuItem& menu) { return delva::test::menu_lines(menu); };
auto titles = [](const host::MenuModel& bar) { return delva::test::menu_titles(bar); };

// Makes an enabled item whose text equals its id, so menu_lines shows it as "find=find" and the
// expected lists reveal where it was placed.
host::MenuItem plain(std::string id) {
    host::MenuItem item;
    item.id = id;
    item.text = id;
    return item;
}

// Only the exact code "en" selects English; "en-GB", "EN" and the empty string all fall back to
// Portuguese. An unknown key gives "?" in either language, so a missing text shows up without an
// error.
TEST(ShellTexts, TranslateChoosesTheLanguageAndFillsThePlaceholders) {
    struct Case {
        std::string_view language, key, expected;
    };
    const Case cases[] = {
        {"en", "app.about", "About Kavon Delva"},
        {"pt", "app.about", "Acerca do Kavon Delva"},
        {"en-GB", "app.about", "Acerca do Kavon Delva"},
        {"EN", "app.about", "Acerca do Kavon Delva"},
        {"", "app.about", "Acerca do Kavon Delva"},
        {"en", "no.such.key", "?"},
        {"pt", "no.such.key", "?"},
        {"pt", "file.close", "Fechar"},
        {"en", "settings.windowsTitle", "Options"},
        {"en", "fatal.body",
         "Kavon Delva could not start and will close; if another copy of Kavon Delva is open, close it and try again."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(translate(c.language, c.key, "Kavon Delva"), c.expected) << c.language << " " << c.key;
    }
    // "{year}" is replaced after "{app}", so a title holding it is filled too.
    std::string year = translate("pt", "about.legal", "x");
    EXPECT_EQ(year.find("{year}"), std::string::npos);
    // With "{year}" as the application name, the title first becomes "About {year}" and the second
    // replacement then fills in the year. A change in the order of the replacements would leave
    // the placeholder standing.
    EXPECT_EQ(translate("en", "app.about", "{year}").find("{year}"), std::string::npos);
}

// The readers must work on a host without the plug-in's states, and then answer with fixed
// defaults. A ShellLanguage that is managed but still empty counts the same as none.
TEST(ShellTexts, WithoutManagedStatesTheFamilyFallbacksHold) {
    host::testing::TestHost host;
    EXPECT_EQ(read_shell_config(host).app_name, "Kavon");
    EXPECT_EQ(read_shell_config(host).settings_width, 580.0);
    EXPECT_EQ(read_shell_language(host), "pt");
    host.manage(std::make_shared<ShellLanguage>());
    EXPECT_EQ(read_shell_language(host), "pt");  // empty until a menu was built
}

// The order of calls matters: a state managed before add_shell_plugin wins over the configuration
// handed to the plug-in, while the registry and the language, which nobody had managed, are still
// added.
TEST(ShellPlugin, StatesManagedBeforeThePluginStayInForce) {
    host::testing::TestHost host;
    ShellConfig earlier = new_shell_config("Earlier", "1.0.0", "", "");
    host.manage(std::make_shared<ShellConfig>(earlier));
    add_shell_plugin(host, test::delva_shell_config());
    EXPECT_EQ(read_shell_config(host).app_name, "Earlier");
    EXPECT_TRUE(host.state<AcceleratorRegistry>());
    EXPECT_TRUE(host.state<ShellLanguage>());
}

// With no extras, no separator may stand at the start or end of a menu or next to another one.
// Default preferences give the Portuguese texts.
TEST(StandardMenu, EmptyExtrasGiveTheShellsOwnBar) {
    ShellHost shell;
    host::MenuModel bar = build_standard_menu(shell.host(), ShellPrefs{}, {});
    EXPECT_THAT(titles(bar), ElementsAre("Ficheiro", "Editar", "Ver", "Ajuda"));
    EXPECT_THAT(lines(bar.menus[0]), ElementsAre("close_window=Fechar", "-", "settings=Opções…", "-", "quit=Sair"));
    EXPECT_THAT(lines(bar.menus[1]), ElementsAre("(undo)Desfazer", "(redo)Refazer", "-", "(cut)Cortar", "(copy)Copiar",
                                                 "(paste)Colar", "(selectAll)Seleccionar tudo"));
    EXPECT_THAT(lines(bar.menus[2]), ElementsAre("fullscreen=Ecrã inteiro"));
    EXPECT_THAT(lines(bar.menus[3]), ElementsAre("third_party=Licenças de terceiros…", "-",
                                                 "check_updates=Procurar actualizações…", "-",
                                                 "about=Acerca do Kavon Delva…"));
    // Separators count as children: Close is 0, Options 2 and Quit 4.
    EXPECT_EQ(bar.menus[0].children[0].accelerator, "CmdOrCtrl+W");
    EXPECT_EQ(bar.menus[0].children[4].accelerator, "Alt+F4");
}

// Help is built from groups, and a separator follows a group only if it has items. With the manual
// and the licences shown but updates off, that gives manual, "-", licences, "-", about; with
// nothing but About there is no separator.
TEST(StandardMenu, HelpSeparatorsFollowTheFlagsAndTheApplicationsItems) {
    struct Case {
        bool third_party, updates, help;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {false, false, false, {"about=Acerca do Kavon Delva…"}},
        {false, false, true, {"manual=manual", "-", "about=Acerca do Kavon Delva…"}},
        {true, false, true, {"manual=manual", "-", "third_party=Licenças de terceiros…", "-", "about=Acerca do Kavon Delva…"}},
        {false, true, false, {"check_updates=Procurar actualizações…", "-", "about=Acerca do Kavon Delva…"}},
    };
    for (const Case& c : cases) {
        ShellConfig config = test::delva_shell_config();
        config.show_third_party = c.third_party;
        config.show_update_items = c.updates;
        // A new host for each row, because the configuration is fixed when the plug-in is added.
        ShellHost shell(true, config);
        StandardMenuExtras extras;
        if (c.help) extras.help.push_back(plain("manual"));
        host::MenuModel bar = build_standard_menu(shell.host(), ShellPrefs{}, std::move(extras));
        EXPECT_EQ(lines(bar.menus.back()), c.expected) << c.third_party << c.updates << c.help;
    }
}

// The slots differ in how they join the bar: file_top and view are set off by a separator,
// file_after_close follows Close directly, edit_undo_redo takes the place of the system Undo and
// Redo, and submenus go between View and Help.
TEST(StandardMenu, TheApplicationsEntriesGoToTheirPlaces) {
    ShellHost shell;
    StandardMenuExtras extras;
    extras.file_top = {plain("new_project")};
    extras.file_after_close = {plain("save_project")};
    extras.edit_undo_redo = {plain("undo"), plain("redo")};
    extras.edit_after_select_all = {plain("find")};
    extras.view = {plain("toggle_sidebar")};
    extras.submenus = {submenu("", "Fluxo", {plain("go_load")})};
    ShellPrefs prefs;
    // The locale also has a lasting effect: the build stores it as the shell's language, which the
    // last line reads back. The application's own texts, such as "Fluxo", stay as given.
    prefs.locale = "en";
    host::MenuModel bar = build_standard_menu(shell.host(), prefs, std::move(extras));
    EXPECT_THAT(titles(bar), ElementsAre("File", "Edit", "View", "Fluxo", "Help"));
    EXPECT_THAT(lines(bar.menus[0]), ElementsAre("new_project=new_project", "-", "close_window=Close",
                                                 "save_project=save_project", "-", "settings=Options…", "-", "quit=Exit"));
    EXPECT_THAT(lines(bar.menus[1]), ElementsAre("undo=undo", "redo=redo", "-", "(cut)Cut", "(copy)Copy", "(paste)Paste",
                                                 "(selectAll)Select All", "-", "find=find"));
    EXPECT_THAT(lines(bar.menus[2]), ElementsAre("toggle_sidebar=toggle_sidebar", "-", "fullscreen=Full Screen"));
    EXPECT_EQ(read_shell_language(shell.host()), "en");
}

// Building the menu also writes the registry: comma (188) and W (87) with Ctrl, and F11 (122)
// alone.
TEST(StandardMenu, EachBuildRegistersTheShellsShortcutsAndDropsQuit) {
    ShellHost shell;
    auto registry = shell.host().state<AcceleratorRegistry>();
    // Planted beforehand so that the build has something to remove. Quit keeps the text "Alt+F4"
    // on its menu item, but must have no entry that web views would match.
    registry->set("quit", AcceleratorKey{115, false, true, false});
    (void)build_standard_menu(shell.host(), ShellPrefs{}, {});
    EXPECT_EQ(registry->get("settings"), (AcceleratorKey{188, true, false, false}));
    EXPECT_EQ(registry->get("close_window"), (AcceleratorKey{87, true, false, false}));
    EXPECT_EQ(registry->get("fullscreen"), (AcceleratorKey{122, false, false, false}));
    EXPECT_FALSE(registry->get("quit"));
}

// The warning depends on how the shortcut is written, not on the key it yields: "Ctrl+Alt+S" and
// "Cmd+Alt+S" both register {83, true, true, false}, yet only the first is logged. Passing no
// shortcut removes the entry.
TEST(StandardMenu, MenuItemWarnsOfCtrlAltButStillRegistersIt) {
    ShellHost shell;
    auto log = std::make_unique<test::CapturedLog>();
    host::MenuItem item = menu_item(shell.host(), "save", "Guardar", true, "Ctrl+Alt+S");
    EXPECT_EQ(item.accelerator, "Ctrl+Alt+S");
    EXPECT_THAT(log->text(), HasSubstr("Atalho Ctrl+Alt+S de «save» usa Ctrl+Alt, que no Windows é o AltGr"));
    auto registry = shell.host().state<AcceleratorRegistry>();
    EXPECT_EQ(registry->get("save"), (AcceleratorKey{83, true, true, false}));

    // The old capture has to end before the next begins. Assigning the new one directly would
    // construct it while the old one still existed.
    log = nullptr;
    log = std::make_unique<test::CapturedLog>();
    (void)menu_item(shell.host(), "save", "Guardar", true, "Cmd+Alt+S");
    EXPECT_EQ(log->text(), "");
    EXPECT_EQ(registry->get("save"), (AcceleratorKey{83, true, true, false}));

    (void)menu_item(shell.host(), "save", "Guardar", true, std::nullopt);
    EXPECT_FALSE(registry->get("save"));
}

}  // namespace
}  // namespace delva::shell

// The application menu as start-up installs it and the front end's commands change it, through
// the in-process backend.

#include "menu/menu.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "menu/menu_prefs_state.hpp"
#include "commands/state_commands_fixture.hpp"
#include "shell/src/accel.hpp"
#include "shell/menu_lines.hpp"
#include "util/files.hpp"

namespace delva {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

// The helpers write one string per item: "id=text" for an ordinary item, "-" for a separator,
// "[text]" for a submenu and "(name)text" for a built-in edit action, with " (off)" added when the
// item is disabled.
auto lines = [](const host::MenuItem& menu) { return delva::test::menu_lines(menu); };
auto titles = [](const host::MenuModel& bar) { return delva::test::menu_titles(bar); };

class AppMenu : public test::StateCommandsTest {
protected:
    host::MenuModel menu() { return app_.host().menu(); }
    // The reference points into model_, which each call replaces. A reference from an earlier call
    // must not be used after the next one; copy what is needed or finish with it first. An unknown
    // id throws, so the test fails with the id in its message instead of reading through a null
    // pointer.
    const host::MenuItem& item(std::string_view id) {
        model_ = menu();
        const host::MenuItem* found = host::find_menu_item(model_, id);
        if (found == nullptr) throw std::runtime_error("no menu item " + std::string(id));
        return *found;
    }
    // Waits for the host to become idle first, so that events still on their way are counted. The
    // payload is JSON, so choosing go_load gives main:"go_load" with the quotes included.
    std::vector<std::string> menu_actions() {
        app_.host().wait_idle();
        std::vector<std::string> out;
        for (const auto& e : app_.host().events_named("menu-action")) out.push_back(e.window + ":" + e.payload);
        return out;
    }
    // Keeps the last snapshot alive for the references that item() hands out.
    host::MenuModel model_;
};

TEST_F(AppMenu, StartUpInstallsTheWholeMenuInPortuguese) {
    host::MenuModel bar = menu();
    EXPECT_THAT(titles(bar), ElementsAre("Ficheiro", "Editar", "Ver", "Fluxo", "Ajuda"));
    EXPECT_THAT(lines(bar.menus[0]),
                ElementsAre("new_project=Novo projecto", "open_project=Abrir…", "[Abrir recente]", "-",
                            "close_window=Fechar", "save_project=Guardar", "save_project_as=Guardar como…", "-",
                            "export=Exportar JSON…", "export_xml=Exportar XML de atributos…", "-",
                            "settings=Opções…", "-", "quit=Sair"));
    // Undo and Redo start disabled because no caption has been reported yet.
    EXPECT_THAT(lines(bar.menus[1]), ElementsAre("undo=Desfazer (off)", "redo=Refazer (off)", "-", "(cut)Cortar",
                                                 "(copy)Copiar", "(paste)Colar", "(selectAll)Seleccionar tudo", "-",
                                                 "find=Procurar…", "replace=Substituir…"));
    EXPECT_THAT(lines(bar.menus[2]), ElementsAre("toggle_sidebar=Ocultar barra lateral", "toggle_help=Mostrar ajuda",
                                                 "-", "fullscreen=Ecrã inteiro"));
    EXPECT_THAT(lines(bar.menus[3]),
                ElementsAre("go_welcome=Início", "-", "go_load=Carregar ficheiros", "go_review=Rever atributos",
                            "go_mapping=Mapear valores", "go_favorites=Importar favoritos",
                            "go_search=Procurar e substituir", "go_export=Exportar", "-",
                            "process_mappings=Processar mapeamentos", "regenerate_mappings=Regerar mapeamentos…"));
    EXPECT_THAT(lines(bar.menus[4]),
                ElementsAre("manual=Manual do Kavon Delva", "-", "release_notes=Notas da versão",
                            "feedback=Enviar comentário…", "website=Site do Kavon Delva", "-",
                            "third_party=Licenças de terceiros…", "-", "check_updates=Procurar actualizações…", "-",
                            "about=Acerca do Kavon Delva…"));
    // With an empty list Open Recent holds only the disabled clearing item.
    EXPECT_THAT(lines(item("open_recent")), ElementsAre("clear_recent=Limpar menu (off)"));
}

// Each row checks two things that must agree: the shortcut text shown in the menu and the key
// stored in the registry for the same id. "CmdOrCtrl+Shift+S" becomes 'S' with the first and third
// flags set, for Ctrl and Shift. "Ctrl" and "CmdOrCtrl" give the same key here, and F1 has no
// character, so its key code 112 is used.
TEST_F(AppMenu, TheApplicationsShortcutsWorkInsideTheWebView) {
    struct Case {
        std::string_view id, accelerator;
        shell::AcceleratorKey key;
    };
    const Case cases[] = {
        {"new_project", "CmdOrCtrl+N", {'N', true, false, false}},
        {"save_project_as", "CmdOrCtrl+Shift+S", {'S', true, false, true}},
        {"export", "CmdOrCtrl+Shift+E", {'E', true, false, true}},
        {"redo", "Ctrl+Y", {'Y', true, false, false}},
        {"replace", "Ctrl+H", {'H', true, false, false}},
        {"go_welcome", "CmdOrCtrl+0", {'0', true, false, false}},
        {"go_export", "CmdOrCtrl+6", {'6', true, false, false}},
        {"process_mappings", "Ctrl+Shift+P", {'P', true, false, true}},
        {"manual", "F1", {112, false, false, false}},
    };
    auto registry = app_.state<shell::AcceleratorRegistry>();
    for (const Case& c : cases) {
        EXPECT_EQ(item(c.id).accelerator, c.accelerator) << c.id;
        EXPECT_EQ(registry->get(c.id), c.key) << c.id;
    }
    // An item without a shortcut has an empty text and no entry in the registry.
    EXPECT_EQ(item("export_xml").accelerator, "");
    EXPECT_FALSE(registry->get("export_xml"));

    // Ctrl+1 reaches the page as the menu id; the disabled Undo lets Ctrl+Z through.
    EXPECT_TRUE(app_.host().press_key("main", {'1', true, false, false, false}));
    EXPECT_FALSE(app_.host().press_key("main", {'Z', true, false, false, false}));
    // The single entry also shows that Ctrl+Z sent nothing.
    EXPECT_THAT(menu_actions(), ElementsAre("main:\"go_load\""));
}

TEST_F(AppMenu, RebuildFollowsTheReportedLanguage) {
    struct Case {
        std::string_view args;
        std::string_view flow, recent, undo;
    };
    // The rows run in order on one application, so each starts from the language the previous one
    // left. The null row needs the "en" before it to show that the stored language is kept. "fr"
    // also follows "en", so the Portuguese texts prove a fallback and not a leftover. "EN" is not
    // taken for "en".
    const Case cases[] = {
        {R"({"locale":"en"})", "Workflow", "Open Recent", "Undo"},
        {R"({"locale":null})", "Workflow", "Open Recent", "Undo"},  // null keeps the stored one
        {R"({"locale":"pt"})", "Fluxo", "Abrir recente", "Desfazer"},
        {R"({"locale":"en"})", "Workflow", "Open Recent", "Undo"},
        {R"({"locale":"fr"})", "Fluxo", "Abrir recente", "Desfazer"},
        {R"({"locale":"EN"})", "Fluxo", "Abrir recente", "Desfazer"},
        {R"({"locale":""})", "Fluxo", "Abrir recente", "Desfazer"},
        {"{}", "Fluxo", "Abrir recente", "Desfazer"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ok("rebuild_menu", c.args), "null");
        host::MenuModel bar = menu();
        EXPECT_EQ(bar.menus[3].text, c.flow) << c.args;
        EXPECT_EQ(item("open_recent").text, c.recent) << c.args;
        EXPECT_EQ(item("undo").text, c.undo) << c.args;
    }
    // A missing or null locale is accepted, but a number is refused. Only the start of the message
    // is compared.
    EXPECT_THAT(refused("rebuild_menu", R"({"locale":3})"), ::testing::StartsWith(R"("invalid args `locale` for command `rebuild_menu`)"));
}

// A null caption means there is nothing to undo or redo: the item shows its standard label and is
// disabled. Any string enables it and is shown exactly as reported.
TEST_F(AppMenu, UndoAndRedoShowTheReportedCaptionsAlsoAfterARebuild) {
    ok("set_edit_menu", R"({"undo":null,"redo":null})");
    EXPECT_EQ(item("undo").text, "Desfazer");
    EXPECT_FALSE(item("undo").enabled);
    EXPECT_FALSE(item("redo").enabled);

    ok("set_edit_menu", R"({"undo":"Desfazer «Limpar tudo»","redo":null})");
    EXPECT_EQ(item("undo").text, "Desfazer «Limpar tudo»");
    EXPECT_TRUE(item("undo").enabled);
    EXPECT_EQ(item("redo").text, "Refazer");
    EXPECT_FALSE(item("redo").enabled);

    // The rebuild translates only standard labels. The reported Undo caption stays Portuguese in
    // the English menu, while Redo, which has no caption, changes from "Refazer" to "Redo".
    ok("rebuild_menu", R"({"locale":"en"})");
    EXPECT_EQ(item("undo").text, "Desfazer «Limpar tudo»");
    EXPECT_TRUE(item("undo").enabled);
    EXPECT_EQ(item("redo").text, "Redo");

    ok("set_edit_menu", R"({"undo":"","redo":"Refazer x"})");  // an empty caption is a caption
    EXPECT_TRUE(item("undo").enabled);
    EXPECT_EQ(item("redo").text, "Refazer x");
    EXPECT_TRUE(item("redo").enabled);
}

// The label names what a click would do, not the present state: a visible help panel gives
// "Ocultar ajuda", and a hidden sidebar gives "Mostrar barra lateral".
TEST_F(AppMenu, TheViewTogglesFollowThePanels) {
    ok("set_help_menu", R"({"visible":true})");
    EXPECT_EQ(item("toggle_help").text, "Ocultar ajuda");
    EXPECT_TRUE(item("toggle_help").enabled);
    ok("set_sidebar_menu", R"({"visible":false})");
    EXPECT_EQ(item("toggle_sidebar").text, "Mostrar barra lateral");
    // Both flags are stored apart from the menu, so a rebuild in another language shows the same
    // states in the new words.
    ok("rebuild_menu", R"({"locale":"en"})");
    EXPECT_EQ(item("toggle_help").text, "Hide Help");
    EXPECT_EQ(item("toggle_sidebar").text, "Show Sidebar");
    // Unlike locale in rebuild_menu, visible has no default and must be given.
    EXPECT_EQ(refused("set_help_menu", "{}"), R"("command set_help_menu missing required key visible")");
}

// The file name holds "&" and "_", characters that menus may read as the mark of a shortcut
// letter. The item is flagged as having no mnemonic, so the name has to appear unchanged.
TEST_F(AppMenu, RecentProjectsShowTheirFileNamesAsWritten) {
    fs::path odd = in_home("R&D_1.delva");
    fs::path plain = in_home("casa.delva");
    ok("save_project_as", path_arg(odd));
    ok("save_project_as", path_arg(plain));
    ok("rebuild_menu", R"({"locale":null})");
    const host::MenuItem& recent = item("open_recent");
    // Two projects, a separator and the clearing item. The project saved last comes first. This
    // reference stays valid because item() is not called again in this test.
    ASSERT_EQ(recent.children.size(), 4u);
    // The id carries the full path, so two projects with the same file name in different folders
    // remain distinct.
    EXPECT_EQ(recent.children[0].id, "recent:" + plain.string());
    EXPECT_EQ(recent.children[0].text, "casa.delva");
    EXPECT_EQ(recent.children[1].id, "recent:" + odd.string());
    EXPECT_EQ(recent.children[1].text, "R&D_1.delva");
    EXPECT_FALSE(recent.children[1].mnemonic);
    EXPECT_EQ(recent.children[2].kind, host::MenuItemKind::Separator);
    EXPECT_EQ(recent.children[3].id, "clear_recent");
    EXPECT_TRUE(recent.children[3].enabled);

    // A recent item is chosen like any other: the page gets its id.
    ASSERT_TRUE(app_.host().click("recent:" + odd.string()));
    EXPECT_THAT(menu_actions(), ElementsAre("main:\"recent:" + odd.string() + "\""));
}

TEST(AppMenuLabels, ARecentItemShowsWhatFollowsTheLastSeparator) {
    struct Case {
        std::string_view path, text;
    };
    // Both slashes count as separators on every platform, and whichever comes last decides:
    // "/a/b\c.delva" gives "c.delva" and "a\b/c" gives "c". A path that ends in a separator gives
    // an empty text, and one without any is shown whole.
    const Case cases[] = {
        {"C:\\Projetos\\casa.delva", "casa.delva"}, {"D:/x/y.delva", "y.delva"},   {"C:\\Projetos\\", ""},
        {"sozinho.delva", "sozinho.delva"},         {"/a/b\\c.delva", "c.delva"}, {"a\\b/c", "c"},
    };
    for (const Case& c : cases) EXPECT_EQ(menu::recent_item_text(c.path), c.text) << c.path;
    EXPECT_EQ(menu::menu_labels("en").at("flow.regenerate"), "Regenerate Mappings…");
    // The language must match exactly; "en-GB" is not shortened to "en" and gets the Portuguese
    // labels.
    EXPECT_EQ(menu::menu_labels("en-GB").at("flow.regenerate"), "Regerar mapeamentos…");
    EXPECT_EQ(menu::menu_labels("pt").size(), 30u);
}

// "go_load" and "quit" are passed to the page as events, so choosing Quit does not end the
// application by itself. "about" is handled in the shell: it opens a window and leaves no event
// behind.
TEST_F(AppMenu, ChosenItemsReachTheShellOrThePage) {
    ASSERT_TRUE(app_.host().click("go_load"));
    ASSERT_TRUE(app_.host().click("quit"));
    ASSERT_TRUE(app_.host().click("about"));
    EXPECT_THAT(menu_actions(), ElementsAre("main:\"go_load\"", "main:\"quit\""));
    EXPECT_TRUE(app_.host().window_spec("about"));
    EXPECT_FALSE(app_.host().click("undo"));  // disabled: a native menu would not deliver it
}

// Another window is open, so the missing event is not due to having no window at all: the action
// is meant for "main" and is not sent elsewhere. The handler is called directly, and wait_idle()
// gives a late event time to show up before the list is checked.
TEST(AppMenuEvents, WithoutAMainWindowNothingIsEmitted) {
    test::TestApp app;
    ASSERT_TRUE(app.start_status());
    ASSERT_TRUE(app.host().open_window(host::WindowSpec{.label = "other", .route = "/"}));
    ASSERT_TRUE(app.host().destroy_window("main"));
    menu::on_menu_event(app.host(), "go_load");
    app.host().wait_idle();
    EXPECT_THAT(app.host().events_named("menu-action"), IsEmpty());
}

// Before start-up there is no menu to change, yet both calls must succeed and keep their values.
// The empty menu list shows that they do not install a menu themselves; start() then builds the
// first one from the stored values.
TEST(AppMenuStartUp, AFlagStoredBeforeAnyMenuShowsInTheFirstOne) {
    test::TestApp app({.start = false});
    auto prefs = app.state<menu::MenuPrefsState>();
    ASSERT_TRUE(menu::set_help_visible(app.host(), true));
    ASSERT_TRUE(menu::update_undo_redo_items(app.host(), std::string("Desfazer x"), std::nullopt));
    EXPECT_TRUE(app.host().menu().menus.empty());
    EXPECT_TRUE(prefs->get().help_visible);
    ASSERT_TRUE(app.start());
    // Kept in a local variable because find_menu_item() returns a pointer into the model it is
    // given.
    host::MenuModel bar = app.host().menu();
    EXPECT_EQ(host::find_menu_item(bar, "toggle_help")->text, "Ocultar ajuda");
    EXPECT_EQ(host::find_menu_item(bar, "undo")->text, "Desfazer x");
}

}  // namespace
}  // namespace delva

/*
 * Checks how favourite parameter files become typed parameter lists, how favourite and object
 * names are cut from file names, and how a folder scan joins those files with the names a list
 * file gives them. Two tests read the fixture folder under DELVA_SOURCE_DIR; the others pass text
 * directly or build their files in temporary folders with the write helper. Several failing calls
 * are checked by their message too, so the Portuguese wording or its prefix is part of what these
 * tests pin.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "models/json.hpp"
#include "parsers/favorite_files.hpp"
#include "state/temp_folder.hpp"

namespace delva {
namespace {

namespace fs = std::filesystem;

fs::path fixture() { return fs::path(DELVA_SOURCE_DIR) / "tests" / "fixtures" / "favorites"; }

// The parent folders are made first because an ofstream does not create them. Binary mode keeps
// bytes such as a lone \xE9 as given, and the temporary stream closes at the end of its statement,
// so the file is complete before a parser opens it.
void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// These four builders fix the JSON kind of an expected value, not just its look: f(1000.0) is a
// floating value, i(7) an integer and s("7.0") a text.
json::Value f(double d) { return json::Value::floating(d); }
json::Value i(std::int64_t v) { return json::Value::integer(v); }
json::Value s(std::string v) { return json::Value::string(std::move(v)); }
json::Value b(bool v) { return json::Value::boolean(v); }

TEST(FavoriteFiles, AParameterFileIsTypedByEachParameterType) {
    auto parsed = parse_favorite_file(fixture() / "AddPars" / "Favorite - 003 - Door Office - Door_2.xml");
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    EXPECT_EQ(parsed.value().favorite_name, "Door Office");
    EXPECT_EQ(parsed.value().object_name, "Door");
    EXPECT_EQ(parsed.value().gsm_name, "Door.gsm");
    // The vectors are compared whole, so order and count matter as much as content. The declared
    // type steers the result: a Material "7.0" stays text, a RealNum written with a comma is kept
    // as the text "1,5", and the Angle here ends as null.
    const std::vector<FavoriteParameter> expected = {
        {"A", "Length", f(1000.0)},
        {"gs_cont_pen", "Pen", i(7)},
        {"frame_pen", "Pen", i(7)},
        {"mat", "Material", s("7.0")},
        {"label", "String", s("Porta &amp; A")},  // CDATA: quotes removed, nothing decoded
        {"quoted", "String", s("\"kept\"")},
        {"flag", "Boolean", b(true)},
        {"off", "Boolean", b(false)},
        {"heading", "Title", s("T")},
        {"rot", "Angle", json::Value::null()},
        {"ratio", "RealNum", s("1,5")},
        {"odd", "Custom", i(12)},
        {"a\xC3\xA9<", "Integer", i(42)},  // the nameless Custom before it gave nothing
    };
    EXPECT_EQ(parsed.value().parameters, expected);
}

TEST(FavoriteFiles, ValueTextsAndFaults) {
    // A case with params must parse to exactly that list; one with nullopt must fail with a
    // message that begins with fault.
    struct Case {
        std::string xml;
        std::optional<std::vector<FavoriteParameter>> params;
        std::string fault;
    };
    // Surrounding quotes go only as a pair: two quotes give an empty text, a single one stays. In
    // " x\r\ny\r " the line ends become line feeds and the outer white space is cut, which leaves
    // "x\ny". A Pen of twenty digits exceeds 64 bits and stays text, while a Length of 1e999
    // exceeds a double and becomes null.
    const std::vector<Case> cases = {
        {"\xEF\xBB\xBF<AddPar><String Name=\"a\"><Value><![CDATA[\"\"]]></Value></String></AddPar>",
         std::vector<FavoriteParameter>{{"a", "String", s("")}}, ""},
        {"<AddPar><String Name=\"a\"><Value><![CDATA[\"]]></Value></String></AddPar>",
         std::vector<FavoriteParameter>{{"a", "String", s("\"")}}, ""},
        {"<AddPar><String Name=\"a\"><Value> x\r\ny\r </Value></String><Boolean Name=\"c\"><Value>yes</Value></Boolean></AddPar>",
         std::vector<FavoriteParameter>{{"a", "String", s("x\ny")}, {"c", "Boolean", b(false)}}, ""},
        {"<AddPar><Pen Name=\"p\"><Value>99999999999999999999</Value></Pen><Length Name=\"l\"><Value>1e999</Value></Length></AddPar>",
         std::vector<FavoriteParameter>{{"p", "Pen", s("99999999999999999999")}, {"l", "Length", json::Value::null()}}, ""},
        {"<AddPar><String Name=\"a\"><Value>&#1;</Value></String></AddPar>", std::nullopt, "Erro de parsing: Erro ao fazer parse do AddPars: "},
        {"<AddPar><String Name=\"a\"><Value>x</String></AddPar>", std::nullopt, "Erro de parsing: Erro ao fazer parse do AddPars: "},
        {"<AddPar>\n<String Name=\"a\x01\"><Value>x</Value></String></AddPar>", std::nullopt,
         "Erro de parsing: Erro ao fazer parse do AddPars: carácter U+0001 que o XML não admite, na linha 2, coluna 16"},
    };
    for (const Case& c : cases) {
        auto r = parse_add_pars_text(c.xml);
        ASSERT_EQ(r.ok(), c.params.has_value()) << c.xml;
        if (r.ok()) EXPECT_EQ(r.value(), *c.params) << c.xml;
        else EXPECT_TRUE(r.error().message().starts_with(c.fault)) << r.error().message();
    }
}

TEST(FavoriteFiles, NamesComeFromTheFileName) {
    EXPECT_EQ(clean_object_name("Door_12"), "Door");
    EXPECT_EQ(clean_object_name("Door.gsm"), "Door");
    EXPECT_EQ(clean_object_name("Door.gsm_3"), "Door");
    // A trailing number goes before a trailing ".gsm" does, and each is tried once: "Door.gsm_3"
    // loses "_3" and then ".gsm", but in "Door_12.gsm" the number is not at the end and survives.
    EXPECT_EQ(clean_object_name("Door_12.gsm"), "Door_12");
    EXPECT_EQ(clean_object_name("_5"), "_5");
    EXPECT_EQ(clean_object_name("Door_\xD9\xA3"), "Door");  // an Arabic-Indic digit is a digit
    EXPECT_EQ(clean_object_name("a\nb.gsm"), "a\nb");
    EXPECT_EQ(clean_object_name(""), "");
    EXPECT_TRUE(is_special_parameter("AC_x", "Length"));
    // Case counts in both tests: neither the prefix "Gs_" nor the type "title" makes a parameter
    // special.
    EXPECT_FALSE(is_special_parameter("Gs_x", "title"));
    EXPECT_TRUE(is_special_parameter("x", "Title"));

    test::TempFolder dir;
    const std::string body = "<AddPar/>";
    // The parts lie between " - ". Two parts are no favourite and object pair, so the cleaned
    // whole serves as both names. With three the middle one is the favourite's name, even when it
    // is "7"; the number after "Favorite" is dropped only when another part follows it. The
    // extension goes only in lower case, hence the object "Door.XML".
    const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> names = {
        {"Door - Panel_3.xml", {"Door - Panel", "Door - Panel"}},
        {"Favorite - 003 - Door Office - Door_2.gsm.xml", {"Door Office", "Door_2"}},
        {"Favorite - 7 - Door.xml", {"7", "Door"}},
        {"Favorite - 1 - a - b - Door.XML", {"a - b", "Door.XML"}},
        {"Cafe\xCC\x81 - X.xml", {"Caf\xC3\xA9 - X", "Caf\xC3\xA9 - X"}},  // composed to NFC
    };
    for (const auto& [file, want] : names) {
        write(dir / file, body);
        auto parsed = parse_favorite_file(dir / file);
        ASSERT_TRUE(parsed.ok()) << file;
        EXPECT_EQ(parsed.value().favorite_name, want.first) << file;
        EXPECT_EQ(parsed.value().object_name, want.second) << file;
    }
    auto missing = parse_favorite_file(dir / "none.xml");
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().message().starts_with("Erro de parsing: Erro ao ler ficheiro AddPars ")) << missing.error().message();
    // In Latin-1 \xE9 is a whole character, but in UTF-8 it opens a three-byte sequence that the
    // quote after it breaks.
    write(dir / "latin1.xml", "<AddPar><String Name=\"caf\xE9\"/></AddPar>");
    EXPECT_NE(parse_favorite_file(dir / "latin1.xml").error().message().find("valid UTF-8"), std::string::npos);
}

TEST(FavoriteFiles, AScanListsTheParameterFilesWithTheListsNamesSorted) {
    auto scanned = scan_favorites_folder(fixture().string());
    ASSERT_TRUE(scanned.ok()) << scanned.error().message();
    const std::string add_pars = (fixture() / "AddPars").string() + "/";
    // The order ignores case, since by bytes "beta" would come after "Window 01". The Door file
    // carries the list's name instead of the "Door Office" of its file name. Its 11 is lower than
    // the 13 parameters the first test reads from the same file, so this field is not the length
    // of that list.
    const std::vector<FavoriteFile> expected = {
        {"Alpha", "Alpha.gsm", "Alpha", 0, add_pars + "Alpha.xml"},
        {"beta", "Table.gsm", "Table", 1, add_pars + "Favorite - 9 - x - Table.xml"},
        {"Porta de escritório", "Door.gsm", "Door", 11, add_pars + "Favorite - 003 - Door Office - Door_2.xml"},
        {"Window 01", "Window.gsm", "Window", 1, add_pars + "Lib - Window 01 - Window.xml"},  // blank list name
    };
    EXPECT_EQ(scanned.value(), expected);
}

TEST(FavoriteFiles, AFolderWithoutAddParsIsScannedItselfAndOddEntriesAreSkipped) {
    test::TempFolder dir;
    write(dir / "Lib - Door.xml", "<AddPar><Parameters><Length Name=\"A\"><Value>1</Value></Length></Parameters></AddPar>");
    // The upper-case extension keeps this file out of the scan, although parse_favorite_file reads
    // such a file when asked directly.
    write(dir / "Other - Door.XML", "<AddPar/>");
    ASSERT_EQ(::mkfifo((dir / "Pipe - Door.xml").c_str(), 0600), 0);  // never opened: no reader blocks
    auto scanned = scan_favorites_folder(dir.path().string());
    ASSERT_TRUE(scanned.ok());
    ASSERT_EQ(scanned.value().size(), 1u);
    EXPECT_EQ(scanned.value()[0].name, "Lib - Door");

    test::TempFolder nested;
    // The folder is found in lower case too. The list's Location matches the bare file name, and
    // its "N" replaces the name taken from the file name.
    write(nested / "addpars" / "Lib - A - Door.xml", "<AddPar/>");
    write(nested / "list.xml", "<Favorites><Favorite><Name>N</Name><UserGDLParamList><Location>Lib - A - Door.xml</Location></UserGDLParamList></Favorite></Favorites>");
    scanned = scan_favorites_folder(nested.path().string());
    ASSERT_TRUE(scanned.ok());
    ASSERT_EQ(scanned.value().size(), 1u);
    EXPECT_EQ(scanned.value()[0].name, "N");

    auto missing = scan_favorites_folder((dir / "nothing").string());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "Ficheiro não encontrado: " + (dir / "nothing").string());
}

// A favourite is read from inside its folder: a link to a parameter file elsewhere (or a
// list of names elsewhere) is not scanned, while a link that stays inside is.
TEST(FavoriteFiles, AScanSkipsLinksThatLeadOutOfTheFolder) {
    test::TempFolder dir, elsewhere;
    const std::string door = "<AddPar><Parameters><Length Name=\"A\"><Value>1</Value></Length></Parameters></AddPar>";
    write(dir / "AddPars" / "Lib - Door.xml", door);
    write(elsewhere / "Lib - Evil - Door.xml", door);
    // This list names a file that does lie inside the scanned folder, so following the link to it
    // would show up as "Evil" in place of "Lib - Door".
    write(elsewhere / "list.xml", "<Favorites><Favorite><Name>Evil</Name><UserGDLParamList><Location>Lib - Door.xml</Location></UserGDLParamList></Favorite></Favorites>");
    fs::create_symlink(elsewhere / "Lib - Evil - Door.xml", dir / "AddPars" / "Lib - Evil - Door.xml");
    fs::create_symlink(elsewhere / "list.xml", dir / "list.xml");
    // A relative target is resolved from the link's own folder, so this one stays within AddPars.
    // The favourite takes its name from the link, "Same", and not from the file it points to.
    fs::create_symlink("Lib - Door.xml", dir / "AddPars" / "Lib - Same - Door.xml");
    auto scanned = scan_favorites_folder(dir.path().string());
    ASSERT_TRUE(scanned.ok());
    std::vector<std::string> names;
    for (const FavoriteFile& f : scanned.value()) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Lib - Door", "Same"}));
}

}  // namespace
}  // namespace delva

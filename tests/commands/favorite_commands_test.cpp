/*
 * Drives the favourite commands with JSON arguments and compares both their answers and the
 * application state behind them. SetUp loads four properties, writes one AddPar file whose
 * parameters partly fit them, and then marks the state as saved, so a dirty flag seen later comes
 * from the test's own commands. From there control goes through a preview, a folder scan, an
 * application of the file, or a fresh load of the properties that applies the recorded favourites
 * again. The replacement list, the applied favourites and the remembered folder are the shared
 * state the tests watch.
 */
#include <gtest/gtest.h>

#include "commands/attributes_fixture.hpp"
#include "models/favorite.hpp"
#include "models/replacement.hpp"

namespace delva {
namespace {

namespace fs = std::filesystem;

class FavoriteCommands : public test::AttributeCommandsTest {
protected:
    void SetUp() override {
        test::AttributeCommandsTest::SetUp();
        properties_ = write_file("properties.json", R"([
            {"meaning": "Door/A", "type": "Length", "value": 1.0},
            {"meaning": "Door/pen", "type": "Integer", "value": 3},
            {"meaning": "Door/mat", "type": "Integer", "value": 2},
            {"meaning": "Door/name", "type": "String", "value": "Porta"}
        ])");
        ok("load_properties", path_arg(properties_));
        fs::create_directories(home() / "AddPars");
        // The favourite's name is taken out of this file name: of the pieces between the dashes,
        // Office is the one the commands answer as favorite_name.
        door_ = write_file("AddPars/Favorite - 1 - Office - Door_2.xml", R"(<AddPar><Parameters>
            <length Name="A"><Value>2</Value></length>
            <Pen Name="pen"><Value>3</Value></Pen>
            <Length Name="mat"><Value>2.0</Value></Length>
            <String Name="name"><Value>Escritório</Value></String>
            <String Name="gone"><Value>x</Value></String>
            </Parameters></AddPar>)");
        // Must stay last, so that loading the properties does not count as an unsaved change in
        // the tests.
        mark_saved_now();
    }
    std::vector<GranularReplacement> list() { return *state().granular_replacements.get(); }
    // Puts a comma before every path but the first, so an empty vector gives a valid empty array.
    std::string paths(const std::vector<fs::path>& ps) {
        std::string out = R"({"favoritePaths":[)";
        for (std::size_t i = 0; i < ps.size(); ++i) out += (i ? "," : "") + quote(ps[i].string());
        return out + "]}";
    }
    fs::path properties_, door_;
};

TEST_F(FavoriteCommands, ThePreviewChangesNothingAndTheScanRemembersTheFolder) {
    const auto preview = parse<FavoritePreview>(ok("preview_favorite_import", R"({"favoritePath":)" + quote(door_.string()) + "}"));
    EXPECT_EQ(preview.favorite_name, "Office");
    ASSERT_EQ(preview.matches.size(), 4u);
    EXPECT_EQ(preview.matches[0].status, MatchStatus::Matched);
    EXPECT_EQ(preview.matches[1].status, MatchStatus::NoChange);
    // The values agree as numbers, 2 and 2.0, but the types differ, and the type decides.
    EXPECT_EQ(preview.matches[2].status, MatchStatus::TypeMismatch);
    EXPECT_EQ(preview.unmatched.size(), 1u);
    EXPECT_TRUE(list().empty());
    EXPECT_FALSE(is_dirty(state()));
    EXPECT_TRUE(parse<std::string>(refused("preview_favorite_import", R"({"favoritePath":"/no/such.xml"})"))
                    .starts_with("Erro de parsing: Erro ao ler ficheiro AddPars /no/such.xml: "));

    // The scan is given the home folder, not AddPars itself, and still finds the file one level
    // down. Its count of five includes the parameter that matches no property.
    const auto files = parse<std::vector<FavoriteFile>>(ok("scan_favorites_folder_cmd", R"({"folderPath":)" + quote(home().string()) + "}"));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].param_count, 5u);
    EXPECT_EQ(*state().favorites_folder_path.get(), home().string());
    EXPECT_TRUE(parse<std::string>(refused("scan_favorites_folder_cmd", R"({"folderPath":"/no/such"})")) == "Ficheiro não encontrado: /no/such");
    // A refused scan keeps the folder remembered by the last one that worked.
    EXPECT_EQ(*state().favorites_folder_path.get(), home().string());
}

TEST_F(FavoriteCommands, ApplyingRecordsReplacementsUnderThePropertysTypeAndTheFileOnce) {
    // This file is not created. In the list form it is answered under its whole path with no
    // changes, and it does not stop the file after it from being applied.
    const fs::path missing = home() / "missing.xml";
    // The second time every value is already in place: no changes, the same entries.
    for (const char* changes : {"2", "0"}) {
        const std::string answer = ok("apply_multiple_favorites", paths({missing, door_}));
        EXPECT_EQ(answer, R"([{"favorite_name":)" + quote(missing.string()) + R"(,"changes_count":0},{"favorite_name":"Office","changes_count":)" + changes + "}]");
    }
    // Three entries although the first run counted two changes: pen already held 3, so it is
    // recorded without counting as a change. The mismatched mat and the unmatched gone leave no
    // entry.
    const std::vector<GranularReplacement> expected = {
        {"Door/A", "Length", "2", ReplacementSource::Favorite, false},  // "length" is no float type name
        {"Door/pen", "Integer", "3", ReplacementSource::Favorite, false},
        {"Door/name", "String", "Escritório", ReplacementSource::Favorite, false},
    };
    EXPECT_EQ(list(), expected);
    // Applied twice and still listed once; the missing file is not listed.
    EXPECT_EQ(*state().applied_favorites.get(), std::vector<std::string>{door_.string()});
    EXPECT_TRUE(is_dirty(state()));
    EXPECT_EQ(ok("apply_favorite_import", R"({"favoritePath":)" + quote(door_.string()) + "}"), "0");
    // The single form refuses a missing file, where the list form answers it with a count of zero.
    EXPECT_TRUE(refused("apply_favorite_import", R"({"favoritePath":)" + quote(missing.string()) + "}").find("Erro de parsing") != std::string::npos);
    // Cleans the flag left by the applications above, so the next check shows that an empty list
    // does not set it.
    mark_saved_now();
    EXPECT_EQ(ok("apply_multiple_favorites", R"({"favoritePaths":[]})"), "[]");
    EXPECT_FALSE(is_dirty(state()));
}

// The system ends a path at its first NUL: "other.xml\0/fav/…" would read other.xml and
// record it under the favourite's name. Refused in folders and inside lists alike.
TEST_F(FavoriteCommands, APathHoldingANulIsRefusedAndChangesNothing) {
    // Gives pen the value 9 where the property holds 3, so reading this file through the cut path
    // would show up as a replacement.
    const fs::path other = write_file("AddPars/other.xml", R"(<AddPar><Parameters>
        <Pen Name="pen"><Value>9</Value></Pen></Parameters></AddPar>)");
    // The NUL is added as a one-character string because a literal holding it would end there when
    // turned into a std::string.
    const std::string cut = quote(other.string() + std::string(1, '\0') + door_.string());
    const std::string folder = quote(home().string() + std::string(1, '\0') + "/elsewhere");
    struct Case {
        const char* command;
        std::string args;
        const char* key;
    } cases[] = {
        {"preview_favorite_import", R"({"favoritePath":)" + cut + "}", "favoritePath"},
        {"apply_favorite_import", R"({"favoritePath":)" + cut + "}", "favoritePath"},
        {"apply_multiple_favorites", R"({"favoritePaths":[)" + quote(door_.string()) + "," + cut + "]}", "favoritePaths"},
        {"scan_favorites_folder_cmd", R"({"folderPath":)" + folder + "}", "folderPath"},
    };
    // In the list case a good path stands before the bad one, and still nothing is applied: the
    // whole argument is checked before the first file is used.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(refusal(c.command, c.args), std::string("invalid args `") + c.key + "` for command `" + c.command +
                                                  "`: a path cannot contain the character U+0000");
        EXPECT_TRUE(list().empty());
        EXPECT_TRUE(state().applied_favorites.get()->empty());
        // No scan has run in this test, so the folder may be unset or empty; both count as
        // unchanged.
        const auto folder_now = state().favorites_folder_path.get();
        EXPECT_TRUE(!folder_now || folder_now->empty());
        EXPECT_FALSE(is_dirty(state()));
    }
}

TEST_F(FavoriteCommands, ALoadReappliesOnlyWhereNothingReplacesTheMeaning) {
    ok("apply_multiple_favorites", paths({door_}));
    {
        auto m = state().begin_mutation();
        // Replaces the whole list, leaving pen and name without a replacement. The load below
        // brings those two back from the favourite, while Door/A keeps its manual value 9.
        state().granular_replacements.set(
            m, std::vector<GranularReplacement>{{"Door/A", "Other", "9", ReplacementSource::Manual, false}});
    }
    mark_saved_now();
    ok("load_properties", path_arg(properties_));
    EXPECT_EQ(list(), (std::vector<GranularReplacement>{
                          {"Door/A", "Other", "9", ReplacementSource::Manual, false},
                          {"Door/pen", "Integer", "3", ReplacementSource::Favorite, false},
                          {"Door/name", "String", "Escritório", ReplacementSource::Favorite, false},
                      }));
    EXPECT_EQ(*state().applied_favorites.get(), std::vector<std::string>{door_.string()});

    // A file that is gone is not applied again, and stays listed.
    fs::remove(door_);
    {
        auto m = state().begin_mutation();
        state().granular_replacements.set(m, std::vector<GranularReplacement>{});
    }
    ok("load_properties", path_arg(properties_));
    EXPECT_TRUE(list().empty());
}

}  // namespace
}  // namespace delva

/*
 * Exercises the commands that save, load, remove and clear granular replacements, and those that
 * work out a property's effective value from them. Lists are placed straight into the state with
 * set_list and read back through a command, so a test sees the stored list as a caller would.
 * Besides the answers, the tests watch two side effects: the unsaved flag and the list of applied
 * favourites. Once set, the flag would hide the effect of later steps, so mark_saved_now has to
 * run before a step that is expected to set it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/attributes_fixture.hpp"
#include "models/replacement.hpp"

namespace delva {
namespace {

namespace fs = std::filesystem;

class ReplacementCommands : public test::AttributeCommandsTest {
protected:
    void SetUp() override {
        test::AttributeCommandsTest::SetUp();
        // Load answers count entries that name a loaded property, so these two decide the numbers
        // expected below.
        ok("load_properties", path_arg(write_file("properties.json", R"([
            {"meaning": "Door/pen", "type": "PenColor", "value": 3},
            {"meaning": "Door/name", "type": "String", "value": "Porta"}
        ])")));
        // Starts the tests from a saved project, whatever the property load did to the flag.
        mark_saved_now();
    }
    // Goes around the commands and leaves the unsaved flag alone. The default favourite is there
    // so that a command that empties the list of favourites can be told from one that keeps it.
    void set_list(std::vector<GranularReplacement> list, std::vector<std::string> favorites = {"fav.xml"}) {
        auto m = state().begin_mutation();
        state().granular_replacements.set(m, std::move(list));
        state().applied_favorites.set(m, std::move(favorites));
    }
    std::vector<GranularReplacement> list() { return parse<std::vector<GranularReplacement>>(ok("get_granular_replacements")); }
    std::string load_args(const fs::path& p, const std::string& mode) {
        return R"({"filePath":)" + quote(p.string()) + (mode.empty() ? "" : R"(,"mode":")" + mode + "\"") + "}";
    }
    bool applied_favorites_empty() { return state().applied_favorites.get()->empty(); }
};

// Both sources, both review marks and a value with quotes, so a round trip that loses one of them
// fails.
const std::vector<GranularReplacement> kTwo = {
    {"Door/pen", "PenColor", "5", ReplacementSource::Favorite, false},
    {"Door/name", "String", "Porta \"A\"", ReplacementSource::Manual, true},
};

TEST_F(ReplacementCommands, TheFileRoundTripsIndentedAndReadsAliasesAndDefaults) {
    set_list(kTwo);
    const fs::path file = in_home("substituicoes.json");
    EXPECT_EQ(ok("save_granular_replacements", R"({"filePath":)" + quote(file.string()) + "}"), "null");
    EXPECT_EQ(test::slurp(file),
              "[\n  {\n    \"meaning\": \"Door/pen\",\n    \"property_type\": \"PenColor\",\n    \"new_value\": \"5\",\n"
              "    \"source\": \"favorite\",\n    \"needs_review\": false\n  },\n  {\n    \"meaning\": \"Door/name\",\n"
              "    \"property_type\": \"String\",\n    \"new_value\": \"Porta \\\"A\\\"\",\n    \"source\": \"manual\",\n"
              "    \"needs_review\": true\n  }\n]");
    EXPECT_FALSE(is_dirty(state()));  // saving the list is not saving the project, nor an edit

    set_list({});
    EXPECT_EQ(ok("load_granular_replacements", load_args(file, "replace")), "2");
    EXPECT_EQ(list(), kTwo);

    set_list({});
    // Starts with a UTF-8 byte order mark, then has one entry with camelCase members and one given
    // as a plain array of meaning, type and value. Neither names a source or a review mark, so
    // they become manual and unmarked.
    const fs::path aliases = write_file("aliases.json", "\xEF\xBB\xBF" R"([{"meaning":"Door/pen","propertyType":"PenColor","newValue":"9"}, ["x","y","z"]])");
    // Two entries are added but the answer is 1, because no loaded property is called x.
    EXPECT_EQ(ok("load_granular_replacements", load_args(aliases, "merge")), "1");
    EXPECT_EQ(list(), (std::vector<GranularReplacement>{{"Door/pen", "PenColor", "9", ReplacementSource::Manual, false},
                                                        {"x", "y", "z", ReplacementSource::Manual, false}}));

    set_list({});
    ok("save_granular_replacements", R"({"filePath":)" + quote(file.string()) + "}");
    // The shorter text replaces the longer one left in the file by the first save.
    EXPECT_EQ(test::slurp(file), "[]");
}

TEST_F(ReplacementCommands, BadFilesAreRefusedAndChangeNothing) {
    set_list(kTwo);
    mark_saved_now();
    struct Case {
        fs::path path;
        std::string start;
    };
    // The first two fail while reading: no such file, and a byte E9 that is not valid UTF-8 before
    // a quote. The others can be read but have the wrong shape: an object instead of an array, no
    // type, one member under both spellings, a capitalised source.
    const std::vector<Case> cases = {
        {in_home("missing.json"), "Erro ao ler ficheiro: "},
        {write_file("latin1.json", "[{\"meaning\":\"caf\xE9\",\"property_type\":\"a\",\"new_value\":\"b\"}]"), "Erro ao ler ficheiro: "},
        {write_file("object.json", R"({"meaning":"a"})"), "Erro ao processar JSON: "},
        {write_file("missing_member.json", R"([{"meaning":"a","new_value":"b"}])"), "Erro ao processar JSON: "},
        {write_file("twice.json", R"([{"meaning":"a","property_type":"t","propertyType":"t","new_value":"b"}])"), "Erro ao processar JSON: "},
        {write_file("source.json", R"([{"meaning":"a","property_type":"t","new_value":"b","source":"Manual"}])"), "Erro ao processar JSON: "},
    };
    for (const Case& c : cases) {
        // Compares the handle, not the contents, so storing an equal list anew would fail too.
        const auto before = state().granular_replacements.get();
        const std::string message = refusal("load_granular_replacements", load_args(c.path, "replace"));
        EXPECT_TRUE(message.starts_with(c.start)) << c.path << ": " << message;
        EXPECT_EQ(state().granular_replacements.get(), before) << c.path;
    }
    const std::string unwritable = R"({"filePath":)" + quote((home() / "no" / "such" / "r.json").string()) + "}";
    EXPECT_TRUE(refusal("save_granular_replacements", unwritable).starts_with("Erro ao guardar ficheiro: "));
    EXPECT_FALSE(is_dirty(state()));
    // A successful load with replace can empty this list, as the empty file in the next test
    // shows, so it must survive the refusals.
    EXPECT_FALSE(applied_favorites_empty());
}

TEST_F(ReplacementCommands, EachCommandSetsTheUnsavedFlagOnlyWhenItsRuleSaysSo) {
    const fs::path unnamed = write_file("unnamed.json", R"([{"meaning":"Elsewhere","property_type":"String","new_value":"b"}])");
    // A merge that names no loaded property still adds its entries, and the project stays saved.
    EXPECT_EQ(ok("load_granular_replacements", load_args(unnamed, "")), "0");
    EXPECT_EQ(list().size(), 1u);
    EXPECT_FALSE(is_dirty(state()));

    const fs::path empty = write_file("empty.json", "[]");
    // No entry matches, yet replacing the list counts as an edit and forgets the favourites.
    EXPECT_EQ(ok("load_granular_replacements", load_args(empty, "replace")), "0");
    EXPECT_TRUE(list().empty());
    EXPECT_TRUE(applied_favorites_empty());
    EXPECT_TRUE(is_dirty(state()));

    set_list(kTwo);
    mark_saved_now();
    EXPECT_EQ(parse<std::string>(refused("remove_granular_replacement",
                                         R"({"meaning":"Door/pen","propertyType":"PenColor","source":"Manual"})")),
              "Origem inválida: Manual");
    // The source is part of the key: Door/pen exists as a favourite, so nothing is removed.
    EXPECT_EQ(ok("remove_granular_replacement", R"({"meaning":"Door/pen","propertyType":"PenColor","source":"manual"})"), "false");
    EXPECT_EQ(ok("clear_granular_replacements_by_source", R"({"source":"manual"})"), "1");
    EXPECT_TRUE(is_dirty(state()));
    EXPECT_FALSE(applied_favorites_empty());  // only clearing the favourite layer forgets them

    mark_saved_now();
    EXPECT_EQ(ok("remove_granular_replacement", R"({"meaning":"Door/pen","propertyType":"PenColor","source":"favorite"})"), "true");
    EXPECT_TRUE(is_dirty(state()));

    mark_saved_now();
    // The favourite layer is already empty, so nothing is counted and the project stays saved, but
    // the favourites are forgotten all the same.
    EXPECT_EQ(ok("clear_granular_replacements_by_source", R"({"source":"favorite"})"), "0");
    EXPECT_TRUE(applied_favorites_empty());
    EXPECT_FALSE(is_dirty(state()));
    EXPECT_EQ(parse<std::string>(refused("clear_granular_replacements_by_source", R"({"source":"all"})")), "Origem inválida: all");

    set_list(kTwo);
    EXPECT_EQ(ok("get_granular_replacements_count"), "2");
    EXPECT_EQ(ok("clear_granular_replacements"), "null");
    EXPECT_EQ(ok("get_granular_replacements_count"), "0");
    EXPECT_TRUE(applied_favorites_empty());
    // Clearing the whole list does not set the flag, unlike clearing by source with a hit.
    EXPECT_FALSE(is_dirty(state()));
}

TEST_F(ReplacementCommands, EffectiveValuesComeFromTheReplacementTheMappingOrTheOwnValue) {
    ok("load_properties", path_arg(write_file("more.json", R"([
        {"meaning": "Door/pen", "type": "PenColor", "value": 3},
        {"meaning": "Door/name", "type": "String", "value": "Porta"},
        {"meaning": "Window/pen", "type": "PenColor", "value": 3}
    ])")));
    ok("generate_value_mappings");
    auto mappings = parse<std::vector<ValueMapping>>(ok("get_value_mappings_by_type", R"({"tipoPropriedade":"PenColor"})"));
    // Both pens have the value 3, and properties of one type and value share a mapping.
    ASSERT_EQ(mappings.size(), 1u);
    EXPECT_EQ(parse<std::string>(refused("update_value_mapping", R"({"id":")" + mappings[0].id + R"(","valorNovo":"256"})")),
              "«256» não é um valor válido para PenColor: espera-se uma caneta de -1 a 255");
    EXPECT_EQ(parse<std::string>(refused("update_value_mapping", R"({"id":"nope","valorNovo":"1"})")),
              "Mapeamento de valor não encontrado: nope");
    {
        // As a reload of the new file leaves a mapping whose attribute is gone.
        auto m = state().begin_mutation();
        auto list = *state().value_mappings.get();
        for (ValueMapping& v : list) v.needs_review = true;
        state().value_mappings.set(m, std::move(list));
    }
    ok("update_value_mapping", R"({"id":")" + mappings[0].id + R"(","valorNovo":"  "})");  // blanks suit every type
    ok("update_value_mapping", R"({"id":")" + mappings[0].id + R"(","valorNovo":"8"})");
    const auto edited = parse<std::vector<ValueMapping>>(ok("get_value_mappings_by_type", R"({"tipoPropriedade":"PenColor"})"));
    EXPECT_EQ(edited[0].new_value, "8");
    EXPECT_FALSE(edited[0].needs_review);
    // Its type is not that of the property, yet it applies below: a replacement is found by its
    // meaning. Looking up the property itself needs both, so Door/pen as Integer is refused.
    set_list({{"Door/pen", "Integer", "9", ReplacementSource::Manual, false}});

    EXPECT_EQ(ok("resolve_property_value", R"({"meaning":"Door/pen","propType":"PenColor"})"), R"("9")");
    // No replacement names this meaning, so the mapping from 3 to 8 applies.
    EXPECT_EQ(ok("resolve_property_value", R"({"meaning":"Window/pen","propType":"PenColor"})"), R"("8")");
    EXPECT_EQ(ok("resolve_property_value", R"({"meaning":"Door/name","propType":"String"})"), R"("Porta")");
    EXPECT_EQ(parse<std::string>(refused("resolve_property_value", R"({"meaning":"Door/pen","propType":"Integer"})")),
              "Propriedade não encontrada: Door/pen (Integer)");
    EXPECT_EQ(ok("get_properties_with_resolved_values", R"({"offset":0,"limit":2,"typeFilter":"PenColor"})"),
              R"([[{"meaning":"Door/pen","type":"PenColor","value":"3","resolved_value":"9","is_changed":true},)"
              R"({"meaning":"Window/pen","type":"PenColor","value":"3","resolved_value":"8","is_changed":true}],2])");
    EXPECT_EQ(ok("get_value_mapping_types"), R"(["PenColor","String"])");
    ok("clear_value_mappings");
    EXPECT_EQ(ok("resolve_property_value", R"({"meaning":"Window/pen","propType":"PenColor"})"), R"("3")");
}

}  // namespace
}  // namespace delva

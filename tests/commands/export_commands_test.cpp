/*
 * Checks the processing and export commands from a loaded property library to the written JSON
 * file. A test writes a library, loads it, sets value mappings and granular replacements directly
 * in the state, and then saves and compares the output byte by byte or value by value. The export
 * works from the file on disk as long as that still lists the loaded properties, and otherwise
 * from the properties in memory. The last tests force failures and end a child process in the
 * middle of a save, to show that the old target survives and leftovers are removed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/attributes_fixture.hpp"
#include "models/comparison_stats.hpp"
#include "models/mapping.hpp"
#include "models/processing_stats.hpp"
#include "models/replacement.hpp"
#include "engine/processing.hpp"
#include "util/files.hpp"
#include "util/test_process.hpp"

namespace delva {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::spit;

// A library as a user's tools write it: a byte-order mark, members out of key order, the
// properties inside a grouping object, and values of every kind the writer must not disturb.
const std::string kLibrary = "\xEF\xBB\xBF" R"({
  "library": "Demo",
  "objects": [
    {"type": "PenColor", "meaning": "Door/pen", "value": 3, "description": "Pen"},
    {"meaning": "Door/width", "value": 1.50, "type": "Length"},
    {"meaning": "Door/name", "type": "String", "value": "Porta \"A\" \u00e9"},
    {"meaning": "Door/extra", "type": "Custom", "value": null},
    {"meaning": "Door/list", "type": "Custom", "value": [1, 2.0, {"b": true, "a": null}]},
    {"meaning": "Door/big", "type": "Custom", "value": 98765432109876543210},
    {"meaning": "Door/note", "type": "String"},
    {"meaning": "Door/scale", "type": "RealNum", "value": 1e2}
  ],
  "count": 8
})";

// The same document rewritten: sorted, indented, no mark, shortest floats, only the pen
// (mapped) and the width (replaced) changed, the value the note lacked added.
const std::string kLibraryExported = R"({
  "count": 8,
  "library": "Demo",
  "objects": [
    {
      "description": "Pen",
      "meaning": "Door/pen",
      "type": "PenColor",
      "value": 5
    },
    {
      "meaning": "Door/width",
      "type": "Length",
      "value": 2.25
    },
    {
      "meaning": "Door/name",
      "type": "String",
      "value": "Porta \"A\" é"
    },
    {
      "meaning": "Door/extra",
      "type": "Custom",
      "value": null
    },
    {
      "meaning": "Door/list",
      "type": "Custom",
      "value": [
        1,
        2.0,
        {
          "a": null,
          "b": true
        }
      ]
    },
    {
      "meaning": "Door/big",
      "type": "Custom",
      "value": 98765432109876543210
    },
    {
      "meaning": "Door/note",
      "type": "String",
      "value": ""
    },
    {
      "meaning": "Door/scale",
      "type": "RealNum",
      "value": 100.0
    }
  ]
})";

// Fixture with helpers to load a library, set the replacements and save. The mappings are put
// straight into the state, so the tests depend on no editing command.
class ExportCommands : public test::AttributeCommandsTest {
protected:
    void TearDown() override {
        // The write failure is a switch outside the fixture, so it is turned off here even when a
        // test stops early. Left on, it would break the writes of later tests in the same process.
        files::testing::fail_atomic_writes_after(std::nullopt);
        test::AttributeCommandsTest::TearDown();
    }

    // Always writes to the same name, so a second call replaces the source file as well as the
    // loaded properties.
    fs::path load_library(const std::string& text = kLibrary) {
        const fs::path file = write_file("properties.json", text);
        ok("load_properties", path_arg(file));
        return file;
    }
    void set_parts(std::vector<ValueMapping> mappings, std::vector<GranularReplacement> granular) {
        // One mutation covers both lists, so they change together.
        auto m = state().begin_mutation();
        state().value_mappings.set(m, std::move(mappings));
        state().granular_replacements.set(m, std::move(granular));
    }
    // Maps pen 3 to 5 and replaces the width 1.50 by 2.25. The entry for Door/name is given for
    // type Angle while the property is a String, so it must not apply.
    void map_library() {
        set_parts({{"v1", "PenColor", "3", "5", false}, {"v2", "String", "Porta \"A\" é", "", false}},
                  {{"Door/width", "Length", "2.25", ReplacementSource::Manual, false},
                   {"Door/name", "Angle", "ignored", ReplacementSource::Favorite, false}});
    }
    std::string save(const fs::path& out) { return ok("save_processed_properties", path_arg(out)); }
    std::string save_refusal(const fs::path& out) { return refusal("save_processed_properties", path_arg(out)); }
};

// With nothing loaded, processing and saving are refused, but the two queries still answer: null
// for figures not yet computed, zeros for the comparison.
TEST_F(ExportCommands, WithoutPropertiesNothingIsProcessedCountedOrWritten) {
    EXPECT_EQ(refusal("process_mappings", "{}"), "Nenhuma propriedade carregada");
    EXPECT_EQ(ok("get_processing_stats"), "null");
    EXPECT_EQ(ok("get_comparison_stats"), R"({"total":0,"changed":0,"unchanged":0,"by_type":[]})");
    EXPECT_EQ(save_refusal(in_home("out.json")), "Nenhuma propriedade para guardar");
    EXPECT_FALSE(fs::exists(in_home("out.json")));
}

TEST_F(ExportCommands, ProcessingStoresItsFiguresWithoutChangingTheProject) {
    load_library();
    map_library();
    // Marked as saved so that the check at the end can show that neither processing nor exporting
    // makes the project unsaved.
    mark_saved_now();
    const auto before = snapshot_state(state());

    const auto stats = parse<ProcessingStats>(ok("process_mappings"));
    EXPECT_EQ(stats.total_properties, 8u);
    EXPECT_EQ(stats.properties_changed, 2u);  // the pen and the width; the other replacement is for another type
    // PenColor, Length, String, Custom and RealNum: eight properties share five types.
    EXPECT_EQ(stats.types_count, 5u);
    // The figures are kept, so asking later gives the same as the processing run returned.
    EXPECT_EQ(parse<ProcessingStats>(ok("get_processing_stats")), stats);

    const auto comparison = parse<ComparisonStats>(ok("get_comparison_stats"));
    EXPECT_EQ(comparison.total, 8u);
    EXPECT_EQ(comparison.changed, 2u);
    // Changed and unchanged add up to the total: 2 + 6 = 8.
    EXPECT_EQ(comparison.unchanged, 6u);
    ASSERT_EQ(comparison.by_type.size(), 5u);
    // One change each in the first two groups and none in the third, which agrees with the
    // library's own order of pen, width and name.
    EXPECT_EQ(comparison.by_type[0].changed, 1u);
    EXPECT_EQ(comparison.by_type[1].changed, 1u);
    EXPECT_EQ(comparison.by_type[2].changed, 0u);

    save(in_home("out.json"));
    const auto after = snapshot_state(state());
    // The new values exist only in the exported file; the loaded properties and both lists stay as
    // they were, so an export can be repeated.
    EXPECT_EQ(after.properties, before.properties);
    EXPECT_EQ(after.value_mappings, before.value_mappings);
    EXPECT_EQ(after.granular_replacements, before.granular_replacements);
    EXPECT_FALSE(is_dirty(state()));

    load_library();  // a new load forgets the figures
    EXPECT_EQ(ok("get_processing_stats"), "null");
}

TEST_F(ExportCommands, TheExportRewritesTheUsersDocumentChangingOnlyTheRemappedValues) {
    const fs::path source = load_library();
    map_library();
    test::CapturedLog log;
    const fs::path out = in_home("processed.json");
    // The answer is the number of properties written, including the unchanged ones.
    EXPECT_EQ(save(out), "8");
    EXPECT_EQ(slurp(out), kLibraryExported);
    // Rewriting from a source that still matches gives no warning.
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(slurp(source), kLibrary);

    // Writing over the loaded file itself would lose the library's own file: refused.
    EXPECT_EQ(save_refusal(source),
              "O destino " + source.string() + " é o ficheiro carregado " + source.string() + ": escolha outro ficheiro");
    EXPECT_EQ(slurp(source), kLibrary);
    EXPECT_EQ(ok("load_properties", path_arg(out)), "8") << "what is written loads again";
}

TEST_F(ExportCommands, AFileThatNoLongerListsTheLoadedPropertiesGivesThePlainArray) {
    // The second property has no type and a null value. The plain array shows how those are held
    // in memory: type unknown and the text "null".
    const std::string two = R"([{"meaning": "a", "type": "Integer", "value": 3}, {"meaning": "b", "value": null}])";
    const std::string plain = "[\n  {\n    \"meaning\": \"a\",\n    \"type\": \"Integer\",\n    \"value\": 5\n  },\n"
                              "  {\n    \"meaning\": \"b\",\n    \"type\": \"unknown\",\n    \"value\": \"null\"\n  }\n]";
    // One state of the source file at the time of the export, with the start of the warning it
    // must cause.
    struct Case {
        std::string on_disk;  // empty: the file is gone
        std::string warning;  // empty: none
    };
    const std::string reason = "o JSON exportado é feito das propriedades carregadas";
    // The second case has a third property on disk against two loaded, so the first difference is
    // at 3. The next has equal counts but another type for the first property, so the difference
    // is at 1.
    const std::vector<Case> cases = {
        {"", ""},
        {R"([{"meaning": "a", "type": "Integer", "value": 3}, {"meaning": "b", "value": null}, {"meaning": "c", "value": 1}])",
         "Erro ao processar propriedades: O JSON original já não corresponde às propriedades carregadas (primeira "
         "diferença na propriedade 3: 3 no ficheiro, 2 carregadas): " + reason},
        {R"([{"meaning": "a", "type": "Length", "value": 3}, {"meaning": "b", "value": null}])",
         "Erro ao processar propriedades: O JSON original já não corresponde às propriedades carregadas (primeira "
         "diferença na propriedade 1: 2 no ficheiro, 2 carregadas): " + reason},
        {"[{\"meaning\": ", "Erro de JSON: "},
        {"[{\"meaning\": \"caf\xE9\", \"type\": \"String\"}]", ""},  // no longer UTF-8: unreadable
    };
    for (const Case& c : cases) {
        // Loaded anew in each round, because the previous round removed or overwrote the source.
        const fs::path source = load_library(two);
        // The mapping from 3 to 5 shows up in the plain array, so falling back to memory still
        // applies the replacements.
        set_parts({{"v", "Integer", "3", "5", false}}, {});
        if (c.on_disk.empty()) fs::remove(source);
        else spit(source, c.on_disk);
        test::CapturedLog log;
        const fs::path out = in_home("out.json");
        EXPECT_EQ(save(out), "2") << c.on_disk;
        EXPECT_EQ(slurp(out), plain) << c.on_disk;
        const std::string logged = log.text();
        if (c.warning.empty()) {
            EXPECT_EQ(logged, "") << c.on_disk;
        } else {
            EXPECT_TRUE(logged.starts_with("delva_lib::parsers::properties|warning|" + c.warning)) << logged;
            // Exactly one line: the mismatch is reported once per export, not once per property.
            EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
        }
    }
}

TEST_F(ExportCommands, ValuesEditedOnDiskSinceTheLoadAreWrittenAsLoadedWithOneWarning) {
    const fs::path source = load_library(R"([{"meaning": "a", "type": "Integer", "value": 3},
                                             {"meaning": "b", "type": "Custom", "value": [1]},
                                             {"meaning": "c", "type": "Custom", "value": null}])");
    // Meanings and types stay the same, so the document still matches and is used. Only the values
    // of a and b differ, which makes the 2 in the warning.
    spit(source, R"([{"meaning": "a", "type": "Integer", "value": 30},
                     {"meaning": "b", "type": "Custom", "value": [1, 2]},
                     {"meaning": "c", "type": "Custom", "value": null}])");
    test::CapturedLog log;
    save(in_home("out.json"));
    // The loaded 3 is written and not the 30 now on disk: the user exports what the program
    // showed.
    EXPECT_EQ(json::parse(slurp(in_home("out.json")))->as_array()[0].find("value")->as_int(), 3);
    // An edited list comes out as the text "[1]", the form in which the loaded value is held,
    // while the untouched null below keeps its JSON kind.
    EXPECT_EQ(json::parse(slurp(in_home("out.json")))->as_array()[1].find("value")->as_string(), "[1]");
    EXPECT_TRUE(json::parse(slurp(in_home("out.json")))->as_array()[2].find("value")->is_null());
    EXPECT_EQ(log.text(),
              "delva_lib::parsers::properties|warning|2 valor(es) do JSON original mudaram desde o carregamento: foram "
              "escritos os valores processados das propriedades carregadas\n");
}

// Eleven String properties with numbers as values are one more than the message lists. It names
// ten and counts the remaining one, while the log names p11 too.
TEST_F(ExportCommands, AValueThatDoesNotFitItsTypeBlocksTheExportAndWritesNothing) {
    std::string library = "[";
    for (int i = 1; i <= 11; ++i) {
        // Each entry ends with a comma, which is valid because the fitting Obj/ok entry is added
        // after the loop.
        library += R"({"meaning": "Obj/p)" + std::to_string(i) + R"(", "type": "String", "value": )" + std::to_string(i) + "},";
    }
    library += R"({"meaning": "Obj/ok", "type": "Length", "value": 1}])";
    load_library(library);
    // The target exists beforehand, so the test can tell an untouched file from one that was
    // emptied or replaced.
    const fs::path out = write_file("out.json", "old");

    // At error level the capture leaves out warnings, so what it holds concerns the blocked
    // export.
    test::CapturedLog log("error");
    const std::string message = save_refusal(out);
    EXPECT_TRUE(message.starts_with("Exportação bloqueada: 11 propriedade(s) com esquema inválido para o Archicad.\n"
                                    "  • Obj/p1 (String): valor «1» — esperado texto\n"))
        << message;
    EXPECT_TRUE(message.ends_with("  • Obj/p10 (String): valor «10» — esperado texto\n  … e mais 1 (ver registo)"))
        << message;
    EXPECT_EQ(slurp(out), "old");
    const std::string logged = log.text();
    EXPECT_NE(logged.find("delva_lib::commands::export|error|" + message + "\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find("delva_lib::commands::export|error|Esquema inválido: Obj/p11 (String) = «11» — esperado texto\n"),
              std::string::npos)
        << logged;

    // Replacements that give those properties texts let the export through.
    set_parts({}, {});
    for (int i = 1; i <= 11; ++i) {
        // Each round opens its own mutation, copies the current list, adds one entry and stores
        // the result.
        auto m = state().begin_mutation();
        auto list = *state().granular_replacements.get();
        list.push_back({"Obj/p" + std::to_string(i), "String", "t", ReplacementSource::Manual, false});
        state().granular_replacements.set(m, std::move(list));
    }
    // Eleven replaced properties and the one that fitted from the start: 12 in all. The check
    // therefore looks at the values after replacement, not at the loaded ones.
    EXPECT_EQ(save(out), "12");
}

// _exit runs no destructors and no exit handlers, so nothing gets to delete the temporary file,
// just as in a kill. Status 0 lets the parent tell this end from a failed test.
void end_the_process(const fs::path&) { ::_exit(0); }

// The library's processed export to DELVA_TEST_SAVE_TARGET, in a process of its own started by
// the test below, ended as a kill would end it once its hidden temporary file is written.
TEST_F(ExportCommands, DISABLED_ASaveKilledBeforeItsRename) {
    // Without the variable the test was not started by its parent and has no target, so it skips.
    const char* target = std::getenv("DELVA_TEST_SAVE_TARGET");
    if (target == nullptr) GTEST_SKIP() << "run by WhatAKilledExportLeftGoesAtTheNextExportToTheSameFile";
    load_library();
    // The hook is called when the temporary file is complete but not yet renamed, and it does not
    // return.
    files::testing::on_file_commit(end_the_process);
    (void)save_processed_properties(*state().properties.get(), {}, {}, nullptr, target);
    // Reached only if the hook never ran. The failure gives the process a non-zero status, which
    // the parent notices.
    ADD_FAILURE() << "the export did not reach its rename";
}

// A processed export killed once its hidden temporary file is written leaves it beside the old
// file; the next export to that file takes it away. The longest name the file system takes is
// written like any other.
TEST_F(ExportCommands, WhatAKilledExportLeftGoesAtTheNextExportToTheSameFile) {
    load_library();
    // 250 letters and ".json" make 255 characters, the usual limit for a name. A temporary name
    // built by adding to it would be too long, so this also checks how that name is formed.
    const fs::path out = write_file(std::string(250, 'o') + ".json", "old");
    // Runs the disabled test above by its full name in a separate process, since its end would
    // otherwise take this one along.
    test::TestProcess killed("ExportCommands.DISABLED_ASaveKilledBeforeItsRename", {"DELVA_TEST_SAVE_TARGET=" + out.string()});
    ASSERT_TRUE(killed.started());
    ASSERT_TRUE(killed.succeeded()) << "the export did not reach its rename";
    std::vector<std::string> left;
    // Searches by extension because the temporary file's exact name is not fixed by the test.
    for (auto& e : fs::directory_iterator(home())) {
        if (e.path().extension() == ".tmp") left.push_back(e.path().filename().string());
    }
    ASSERT_EQ(left.size(), 1u) << "the killed export's temporary file";
    // The kill came before the rename, so the target still has its old content.
    EXPECT_EQ(slurp(out), "old");
    // As a run killed before this one left it.
    const timespec long_ago[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (home() / left[0]).c_str(), long_ago, 0), 0);

    EXPECT_EQ(save(out), "8");
    EXPECT_NE(slurp(out), "old");
    // The new export succeeded and also removed the file that the dead process had left.
    EXPECT_FALSE(fs::exists(home() / left[0]));
}

TEST_F(ExportCommands, AFailedWriteLeavesTheOldFile) {
    load_library();
    const fs::path out = write_file("out.json", "old");
    // Makes the write break off part way, so that the target would be damaged if it were written
    // in place.
    files::testing::fail_atomic_writes_after(10);
    EXPECT_TRUE(save_refusal(out).starts_with("Erro ao guardar ficheiro: ")) << save_refusal(out);
    EXPECT_EQ(slurp(out), "old");
    // Turned off so that the next refusal comes from the missing folder and not from the forced
    // failure.
    files::testing::fail_atomic_writes_after(std::nullopt);
    EXPECT_TRUE(save_refusal(in_home("missing/out.json")).starts_with("Erro ao guardar ficheiro: "));
}

}  // namespace
}  // namespace delva

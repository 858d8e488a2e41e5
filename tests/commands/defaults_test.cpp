/*
 * Runs the commands that save, describe, load and clear the default original attributes through
 * the test host, and compares their JSON answers, log lines and effect on the project with fixed
 * texts. Most tests load a fixture as the original side, save it, then read or edit
 * original_defaults.json in the .delva folder of a temporary home before calling the next command.
 * HOME and USERPROFILE decide where that folder lies, so changes to them are scoped and undone by
 * EnvVar. The later tests put broken content, a folder, a pipe or a blocking file in place to
 * separate the cases answered with null from those that are failures.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "commands/attributes_fixture.hpp"
#include "commands/defaults.hpp"
#include "engine/original_defaults.hpp"
#include "commands/project.hpp"
#include "host/core/log.hpp"

namespace delva {
namespace {

namespace fs = std::filesystem;

// Holds three pen tables and nine attributes, the figures that the saved info and the reload
// checks below count on.
const std::string kThree = "three_pen_tables.xml";

// Sets (or unsets, with none) an environment variable for the scope.
class EnvVar {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may stop being valid once the environment changes.
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    // Puts the old value back, or unsets the variable if it was not set before. Objects for the
    // same name must therefore end in reverse order of creation, as scopes give it.
    ~EnvVar() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    // Not copied: the name must outlive the object, which string literals do.
    const char* name_;
    // No value means the variable was unset, which differs from being set to an empty text, and
    // the destructor treats the two differently.
    std::optional<std::string> old_;
};

// Records what the program logs at warning level and above, for the test's duration.
using CapturedWarnings = test::CapturedLog;

// Fixture for the tests below. USERPROFILE is hidden after the base has set up and restored before
// the base tears down, so the base sees the same environment at both ends.
class DefaultsCommands : public test::AttributeCommandsTest {
protected:
    void SetUp() override {
        test::AttributeCommandsTest::SetUp();
        // USERPROFILE of the machine must not stand in when a test takes HOME away.
        no_profile_ = std::make_unique<EnvVar>("USERPROFILE", std::nullopt);
    }
    void TearDown() override {
        no_profile_.reset();
        test::AttributeCommandsTest::TearDown();
    }

    fs::path defaults_file() const { return home() / ".delva" / "original_defaults.json"; }
    // Makes the folder first, since a test may write the file without any save having created it.
    void write_defaults(const std::string& text) {
        fs::create_directories(defaults_file().parent_path());
        test::spit(defaults_file(), text);
    }
    // Reads the record from disk rather than through a command, so what was stored is checked
    // independently of what the commands answer.
    OriginalDefaults saved_record() { return parse<OriginalDefaults>(test::slurp(defaults_file())); }

    // A pointer, so that the variable is hidden in SetUp and given back in TearDown instead of
    // living as long as the fixture object.
    std::unique_ptr<EnvVar> no_profile_;
};

TEST_F(DefaultsCommands, SavingWritesTheOriginalFileCompactWithoutRawTexts) {
    load(fixture(kThree), true);
    // Table 2 is chosen because without a selection the file would say 1, and the check for
    // "penTable":2 below would not show that the choice is saved.
    ok("select_pen_table", R"({"isOriginal":true,"index":2})");
    const std::string answer = ok("save_original_defaults");
    // The whole answer must match, so key order counts too. Group 1 captures the time, whose
    // fraction may be missing or have 3, 6 or 9 digits, and whose offset is +00:00.
    static const std::regex info(
        R"re(\{"sourceName":"three_pen_tables\.xml","savedAt":"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)","penTableCount":3,"attributeCount":9\})re");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(answer, m, info)) << answer;

    const std::string text = test::slurp(defaults_file());
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find("\"raw\""), std::string::npos);
    // The time captured from the answer must stand in the file as well: the answer and the record
    // share one time stamp instead of each taking its own.
    EXPECT_TRUE(text.starts_with(R"({"sourceName":"three_pen_tables.xml","savedAt":")" + m[1].str() +
                                 R"(","penTable":2,"file":{"pen_tables":[{"index":1,"name":"Escritório")"))
        << text;
    const OriginalDefaults record = saved_record();
    // The record equals the loaded file once its raw texts are dropped, so nothing else is lost by
    // saving.
    EXPECT_EQ(record.file, attribute_file_without_raw(*state().original_side.file.get()));
    // Equal down to savedAt, so the info comes from the stored record and not from the moment of
    // asking.
    EXPECT_EQ(ok("get_original_defaults"), answer);
    // Saving touches nothing of the project.
    mark_saved_now();
    ok("save_original_defaults");
    EXPECT_EQ(ok("has_unsaved_changes"), "false");
}

TEST_F(DefaultsCommands, SavingLogsTheSavedFileNameAtInfoLevel) {
    load(fixture(kThree), true);
    // The level is named because a capture without one starts at warning and would miss this info
    // line.
    test::CapturedLog log("info");
    ok("save_original_defaults");
    EXPECT_NE(log.text().find("delva_lib::commands::defaults|info|Atributos originais guardados como predefinição: "
                              "three_pen_tables.xml\n"),
              std::string::npos)
        << log.text();
}

TEST_F(DefaultsCommands, SavingWithoutOriginalsIsRefusedAndWritesNothing) {
    load(fixture(kThree), false);
    EXPECT_EQ(refusal("save_original_defaults", "{}"), "Carregue primeiro o XML dos atributos originais");
    // Not even the folder may appear: the refusal has to come before any directory is created.
    EXPECT_FALSE(fs::exists(home() / ".delva"));
}

TEST_F(DefaultsCommands, WithoutHomeTheFolderIsUserProfiles) {
    load(fixture(kThree), true);
    test::TempFolder profile;
    // HOME is first unset and then holds bytes that are not UTF-8; in both rounds the profile
    // folder takes its place. Each round clears what it saved, so the next one starts without a
    // file.
    for (std::optional<std::string> home_value : {std::optional<std::string>(), std::optional<std::string>("\xFF\xFE"),
                                                  std::optional<std::string>("")}) {
        EnvVar home_var("HOME", home_value);
        EnvVar profile_var("USERPROFILE", profile.path().string());
        ok("save_original_defaults");
        EXPECT_TRUE(fs::exists(profile / ".delva" / "original_defaults.json"));
        EXPECT_NE(ok("get_original_defaults"), "null");
        EXPECT_EQ(ok("clear_original_defaults"), "null");
        EXPECT_FALSE(fs::exists(profile / ".delva" / "original_defaults.json"));
    }
    // The fixture's own home must not have received a file from the rounds above.
    EXPECT_FALSE(fs::exists(defaults_file()));
}

TEST_F(DefaultsCommands, WithoutAnyHomeFolderSavingFailsAndTheRestAnswerNull) {
    load(fixture(kThree), true);
    // USERPROFILE is already hidden by the fixture, so taking HOME away leaves no folder at all.
    // Only the save fails then; the other three treat it like having no default.
    EnvVar home_var("HOME", std::nullopt);
    EXPECT_EQ(refusal("save_original_defaults", "{}"), "Pasta pessoal não encontrada");
    EXPECT_EQ(ok("get_original_defaults"), "null");
    EXPECT_EQ(ok("load_original_defaults", R"({"automatic":false})"), "null");
    EXPECT_EQ(ok("clear_original_defaults"), "null");
}

TEST_F(DefaultsCommands, WithoutASavedFileGetAndLoadAnswerNullAndClearTwiceToo) {
    EXPECT_EQ(ok("get_original_defaults"), "null");
    EXPECT_EQ(ok("load_original_defaults", R"({"automatic":true})"), "null");
    load(fixture(kThree), true);
    ok("save_original_defaults");
    // Clearing gives null whether or not there was a file to delete, so a caller need not ask
    // first.
    EXPECT_EQ(ok("clear_original_defaults"), "null");
    EXPECT_EQ(ok("clear_original_defaults"), "null");
    EXPECT_FALSE(fs::exists(defaults_file()));
    EXPECT_EQ(ok("get_original_defaults"), "null");
    // The argument is required even when no default exists. Here the raw JSON answer is compared,
    // quotes included, while refusal() above gives the decoded text.
    EXPECT_EQ(refused("load_original_defaults"), R"("command load_original_defaults missing required key automatic")");
}

// The path of the issue: save the originals, start a new project, load them back by
// themselves; the project is as clean as a new one.
TEST_F(DefaultsCommands, AnAutomaticLoadIntoANewProjectBringsTheOriginalsBackAndStaysClean) {
    load(fixture(kThree), true);
    ok("select_pen_table", R"({"isOriginal":true,"index":2})");
    const auto before = rows(true);
    ok("save_original_defaults");

    EXPECT_EQ(ok("new_project"), "null");
    ASSERT_EQ(ok("has_unsaved_changes"), "false");
    dirty_events();  // what new_project emitted has been delivered
    // Dropped so that the events compared further down come from the load alone.
    app_.host().clear_events();

    const ImportReport report = parse<ImportReport>(ok("load_original_defaults", R"({"automatic":true})"));
    // The new project has no originals, so every imported row must also count as added.
    EXPECT_EQ(report.imported_count, before.size());
    EXPECT_EQ(report.added.size(), before.size());
    // The same rows; the pen set chosen last had moved its rows to the end of the list.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(shape(rows(true))), sorted(shape(before)));
    // The selection travels with the record: without it the load would fall back to table 1.
    EXPECT_EQ(*state().original_side.pen_table.get(), 2u);
    EXPECT_EQ(shape(rows_of_type("Pens", true))[2], "Pens|1|Cinza");
    EXPECT_EQ(ok("has_unsaved_changes"), "false");
    // The load first marks the project as changed and then, being automatic on a clean project, as
    // saved again. Listeners see both steps in this order.
    EXPECT_EQ(dirty_events(), (std::vector<std::string>{"true", "false"}));
    // The project records no file name for originals that came from the default.
    EXPECT_EQ(parse<ImportPaths>(ok("get_import_paths")).original_attributes, std::nullopt);
    // So saving them again writes an empty source name.
    EXPECT_TRUE(ok("save_original_defaults").starts_with(R"({"sourceName":"","savedAt":")"));
}

// Staying clean takes both conditions: an automatic load and a project without unsaved changes.
// Each half of the test breaks one of them.
TEST_F(DefaultsCommands, ALoadThatIsNotAutomaticOrIntoAnUnsavedProjectLeavesItUnsaved) {
    load(fixture(kThree), true);
    ok("save_original_defaults");
    ok("new_project");
    ok("load_original_defaults", R"({"automatic":false})");
    EXPECT_EQ(ok("has_unsaved_changes"), "true");

    ok("new_project");
    // This edit is unsaved before the load. Marking the project clean afterwards would hide it
    // from the user.
    ok("test_edit", R"({"meaning":"Porta/x"})");
    ok("load_original_defaults", R"({"automatic":true})");
    EXPECT_EQ(ok("has_unsaved_changes"), "true");
}

TEST_F(DefaultsCommands, ALoadReplacesTheOriginalSideAndReportsAgainstIt) {
    load(fixture(kThree), true);
    ok("save_original_defaults");
    // Replaces the original side, so the report below compares the default with this smaller file
    // and not with the one that was saved.
    load(fixture("layers_only.xml"), true);
    const ImportReport r = parse<ImportReport>(ok("load_original_defaults", R"({"automatic":false})"));
    // What the smaller file holds is also in the default, so nothing counts as removed, while the
    // other attributes count as added.
    EXPECT_TRUE(r.removed.empty());
    EXPECT_FALSE(r.added.empty());
    EXPECT_EQ(state().original_side.file.get()->attributes.size(), 9u);
    // The default is stored without raw texts, so attributes loaded from it have none, unlike
    // those read from an XML file.
    for (const auto& a : state().original_side.file.get()->attributes) EXPECT_TRUE(a.raw.empty());
    // The import path stays the last file loaded.
    EXPECT_EQ(*state().original_side.path.get(), fixture("layers_only.xml").string());
}

TEST_F(DefaultsCommands, APenTableTheFileLacksOrNoneSelectsTheFirst) {
    load(fixture(kThree), true);
    ok("save_original_defaults");
    std::string text = test::slurp(defaults_file());
    // The trailing comma belongs to the searched text, so replacing it with nothing removes the
    // whole member and still leaves valid JSON.
    const std::string at = R"("penTable":1,)";
    ASSERT_NE(text.find(at), std::string::npos);

    // Table 9 is not among the file's three, null is an explicit none, and the last replacement
    // drops the key; all three end at table 1.
    for (const std::string& replacement : {std::string(R"("penTable":9,)"), std::string(R"("penTable":null,)"),
                                           std::string()}) {
        std::string edited = text;
        edited.replace(edited.find(at), at.size(), replacement);
        write_defaults(edited);
        // Table 3 is selected before each load, so a result of 1 cannot be left over from the
        // previous round.
        ok("select_pen_table", R"({"isOriginal":true,"index":3})");
        ok("load_original_defaults", R"({"automatic":false})");
        EXPECT_EQ(*state().original_side.pen_table.get(), 1u) << replacement;
    }
}

TEST_F(DefaultsCommands, AFileThatIsNoValidDefaultIsTreatedAsAbsentWithAWarning) {
    load(fixture(kThree), true);
    ok("save_original_defaults");
    const std::string text = test::slurp(defaults_file());
    // Cuts the record just before its file member and closes the object again, which leaves valid
    // JSON with a required field missing.
    std::string without_file = text.substr(0, text.find(R"(,"file":)")) + "}";
    std::string repeated = text;
    // Changing layer 7 to index 2 gives two layers the same index: the JSON stays well formed, but
    // the record breaks the rule that an index is unique within its kind.
    const std::string layer = R"("kind":"Layers","index":7)";
    ASSERT_NE(repeated.find(layer), std::string::npos);
    repeated.replace(repeated.find(layer), layer.size(), R"("kind":"Layers","index":2)");

    struct Case {
        std::string text;
        std::string warning;
    };
    // Where the rest of the warning is the parser's own wording, only the fixed start is given,
    // since the check below searches for a part of the log.
    const std::vector<Case> cases = {
        {without_file, "Predefinição de atributos originais ilegível: missing field `file`"},
        {"[1,2]", "Predefinição de atributos originais ilegível: "},
        {"", "Predefinição de atributos originais ilegível: "},
        {repeated, "Predefinição de atributos originais ilegível: Layers com o índice 2 repetido («Paredes» e "
                   "«Mobiliário»)"},
    };
    for (const auto& c : cases) {
        write_defaults(c.text);
        const auto before = state().original_side.file.get();
        CapturedWarnings warnings;
        EXPECT_EQ(ok("get_original_defaults"), "null") << c.text;
        EXPECT_EQ(ok("load_original_defaults", R"({"automatic":true})"), "null") << c.text;
        // A default that cannot be used must leave the originals already loaded in place.
        EXPECT_EQ(state().original_side.file.get(), before);
        EXPECT_NE(warnings.text().find("delva_lib::commands::defaults|warning|" + c.warning), std::string::npos)
            << warnings.text();
    }
}

TEST_F(DefaultsCommands, AFileThatCannotBeReadIsAFailure) {
    // Unlike invalid content, which counts as no default, an entry that cannot be read is reported
    // to the user by each command.
    fs::create_directories(defaults_file());  // a folder where the file should be
    EXPECT_EQ(refusal("get_original_defaults", "{}"), "Erro ao ler a predefinição: Is a directory");
    EXPECT_EQ(refusal("load_original_defaults", R"({"automatic":true})"), "Erro ao ler a predefinição: Is a directory");
    EXPECT_EQ(refusal("clear_original_defaults", "{}"), "Erro ao apagar a predefinição: Is a directory");
    load(fixture(kThree), true);
    EXPECT_EQ(refusal("save_original_defaults", "{}").find("Erro ao gravar a predefinição: "), 0u);

    fs::remove(defaults_file());
    // The byte E3 opens a three-byte UTF-8 sequence, but the letter o cannot continue it, so the
    // text is refused before any JSON is read.
    write_defaults("{\"sourceName\":\"Bet\xE3o\"}");
    EXPECT_EQ(refusal("get_original_defaults", "{}"), "Erro ao ler a predefinição: stream did not contain valid UTF-8");

    // A pipe in its place is refused without waiting for a writer.
    fs::remove(defaults_file());
    const test::NamedPipe pipe(defaults_file());
    EXPECT_EQ(refusal("get_original_defaults", "{}"), "Erro ao ler a predefinição: não é um ficheiro comum");
    EXPECT_EQ(refusal("load_original_defaults", R"({"automatic":true})"),
              "Erro ao ler a predefinição: não é um ficheiro comum");
}

TEST_F(DefaultsCommands, AFolderThatCannotBeMadeIsNamed) {
    load(fixture(kThree), true);
    // A plain file has the name the folder needs, so creating the directory fails.
    test::spit(home() / ".delva", "a file in the way");
    // The system's own text follows the folder's name.
    const std::string answer = refusal("save_original_defaults", "{}");
    const std::string named = "Erro ao criar " + (home() / ".delva").string() + ": ";
    EXPECT_EQ(answer.substr(0, named.size()), named);
    EXPECT_GT(answer.size(), named.size());
}

}  // namespace
}  // namespace delva

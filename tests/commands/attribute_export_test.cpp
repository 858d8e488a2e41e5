#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "app/test_app.hpp"
#include "commands/attributes_fixture.hpp"
#include "engine/export_fixture.hpp"
#include "engine/export_xml.hpp"
#include "models/export_plan.hpp"
#include "state/temp_folder.hpp"
#include "util/files.hpp"
#include "util/journal.hpp"
#include "util/planted_journal.hpp"
#include "util/test_process.hpp"

namespace delva::test {
namespace {

class AttributeExportCommandsTest : public AttributeCommandsTest {
protected:
    // The fixture's zone category without a stamp of its own takes the office's.
    static constexpr std::string_view kStamp =
        R"({"AddPars/Zone Stamp.xml":"AddPars/Zone - Escritórios - Carimbo.xml"})";

    fs::path source() const { return kExportFixture / "source" / "attributes.xml"; }

    // The fixture's file loaded on the new side with its revision, as a committed revision
    // leaves the state.
    void load_fixture() {
        load(source(), false);
        auto m = state().begin_mutation();
        state().pen_revision.set(m, export_fixture_pens());
        state().attribute_revision.set(m, export_fixture_revision());
    }

    static std::string export_args(const fs::path& path, std::string_view zone_stamps,
                                   std::string_view scope = "changes") {
        return R"({"path":)" + quote(path.string()) + R"(,"scope":")" + std::string(scope) + R"(","zoneStamps":)" +
               std::string(zone_stamps) + "}";
    }

    // The fixture's file with `text` in its place, beside a copy of its AddPars folder.
    fs::path load_fixture_text(const TempFolder& folder, const std::string& text) {
        fs::copy(kExportFixture / "source" / "AddPars", folder / "AddPars", fs::copy_options::recursive);
        spit(folder / "attributes.xml", text);
        load(folder / "attributes.xml", false);
        auto m = state().begin_mutation();
        state().pen_revision.set(m, export_fixture_pens());
        state().attribute_revision.set(m, export_fixture_revision());
        return folder / "attributes.xml";
    }

    // What an export wrote into `out`: the document and the two copies.
    static std::vector<std::string> export_contents(const fs::path& out) {
        return {slurp(out / "Exportado.xml"), slurp(out / "AddPars" / "Texture.jpg"),
                slurp(out / "AddPars" / "Zone Stamp.xml")};
    }

    // The program started again on this test's HOME, or another account's; what its start
    // completes is done on return.
    void start_again(std::optional<fs::path> of = std::nullopt) {
        TestApp::Options options;
        options.home = of ? *of : home();
        TestApp again(options);
        ASSERT_TRUE(again.start_status().ok());
    }
};

TEST_F(AttributeExportCommandsTest, PreviewAndExportGiveTheHandWorkedResult) {
    load_fixture();
    const bool dirty_before = is_dirty(state());
    const std::string expected_plan = json::to_compact(parse<AttributeExportPlan>(slurp(kExportFixture / "expected" / "plan.json")));
    EXPECT_EQ(ok("preview_attribute_export", R"({"scope":"changes"})"), expected_plan);

    TempFolder out;
    const fs::path target = out / "Exportado.xml";
    EXPECT_EQ(refusal("export_attribute_xml", export_args(target, "{}")),
              "Escolha a zona de onde copiar o selo para: Escritórios");
    EXPECT_FALSE(fs::exists(target)) << "nothing is written before the stamps are chosen";

    EXPECT_EQ(ok("export_attribute_xml",
                 export_args(target, kStamp)),
              expected_plan);
    EXPECT_EQ(files_below(out.path()),
              (std::vector<std::string>{"AddPars/Texture.jpg", "AddPars/Zone Stamp.xml", "Exportado.xml"}));
    EXPECT_EQ(slurp(target), slurp(kExportFixture / "expected" / "attributes.xml"));
    for (const char* f : {"AddPars/Texture.jpg", "AddPars/Zone Stamp.xml"}) {
        EXPECT_EQ(slurp(out / f), slurp(kExportFixture / "expected" / f)) << f;
    }
    EXPECT_EQ(is_dirty(state()), dirty_before) << "an export changes nothing in the project";
}

TEST_F(AttributeExportCommandsTest, ExportRefusesWhatCannotBeWritten) {
    EXPECT_EQ(refusal("preview_attribute_export", R"({"scope":"changes"})"), "Carregue primeiro o XML dos atributos novos");
    load_fixture();
    EXPECT_EQ(refusal("preview_attribute_export", R"({"scope":"some"})").find("invalid args `scope`"), 0u);

    // Over the loaded file itself, also through another name for it.
    TempFolder out;
    const fs::path copy = out / "novo.xml";
    fs::copy_file(source(), copy);
    load(copy, false);
    const std::string before = slurp(copy);
    const fs::path link = out / "ligacao.xml";
    fs::create_symlink(copy, link);
    for (const fs::path& target : {copy, link}) {
        EXPECT_EQ(refusal("export_attribute_xml", export_args(target, "{}")),
                  "O destino " + target.string() + " é o ficheiro carregado " + copy.string() + ": escolha outro ficheiro");
    }
    EXPECT_EQ(slurp(copy), before);

    // With the stamp beside the source there is nothing to choose; a folder that is not there
    // cannot take the document.
    fs::create_directories(out / "AddPars");
    spit(out / "AddPars" / "Zone Stamp.xml", "stamp");
    const fs::path missing_folder = out / "no" / "such" / "x.xml";
    EXPECT_EQ(refusal("export_attribute_xml", export_args(missing_folder, "{}"))
                  .rfind("Erro ao guardar " + missing_folder.string() + ": ", 0),
              0u);
}

// A project opened from a file brings revisions no commit has checked: what XML cannot carry
// never reaches the document, and neither does a created attribute without a guid of its own.
TEST_F(AttributeExportCommandsTest, TextsXmlCannotCarryNeverReachTheDocument) {
    load_fixture();
    const XmlAttribute& fill = *std::find_if(state().new_side.file.get()->attributes.begin(),
                                             state().new_side.file.get()->attributes.end(),
                                             [](const XmlAttribute& a) { return a.kind == AttributeKind::Fills; });
    const std::string name_refused = "O texto de «Nome» contém um carácter que o XML não admite";
    const std::string guid_refused = "Atributo criado sem identificação válida («Nova»)";
    struct Case {
        const char* what;
        std::function<void(PenRevision&, AttributeRevision&)> change;
        std::string message;
    } cases[] = {
        {"a NUL in a new name", [](PenRevision&, AttributeRevision& r) { r.edits[0].name = std::string("Co\0tas", 6); },
         name_refused},
        {"U+FFFE in a created name",
         [&](PenRevision&, AttributeRevision& r) {
             r.created = {{AttributeKind::Fills, "c", fill.index, 90, "Nova\xEF\xBF\xBE", "A9000000-0000-4000-8000-000000000090", {}}};
         },
         name_refused},
        {"a created guid that is no guid",
         [&](PenRevision&, AttributeRevision& r) { r.created = {{AttributeKind::Fills, "c", fill.index, 90, "Nova", "x", {}}}; },
         guid_refused},
        {"U+0001 in a pen description", [](PenRevision& p, AttributeRevision&) { p.edits[0].description = "Fino\x01"; },
         "O texto de «Descrição» contém um carácter que o XML não admite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PenRevision pens = export_fixture_pens();
        AttributeRevision revision = export_fixture_revision();
        c.change(pens, revision);
        {
            auto m = state().begin_mutation();
            state().pen_revision.set(m, pens);
            state().attribute_revision.set(m, revision);
        }
        EXPECT_EQ(refusal("preview_attribute_export", R"({"scope":"all"})"), c.message);
        TempFolder out;
        EXPECT_EQ(refusal("export_attribute_xml", export_args(out / "Exportado.xml", kStamp, "all")), c.message);
        EXPECT_TRUE(names_in(out.path()).empty());
    }
}

// An export checks all it will write before it replaces anything: a refused copy leaves the
// earlier export as it was, and whatever the export reaches through a symbolic link below the
// folder it writes into (a derived path, not the user's choice) is refused, not written.
TEST_F(AttributeExportCommandsTest, ARefusedExportWritesNothing) {
    load_fixture();
    TempFolder elsewhere;
    spit(elsewhere / "precious.jpg", "precious");
    struct Case {
        const char* what;
        std::function<void(const fs::path& out)> prepare;
        std::function<std::string(const fs::path& out)> message_start;
    } cases[] = {
        {"a file where AddPars goes", [](const fs::path& out) { spit(out / "AddPars", "a file"); },
         [](const fs::path& out) { return "Erro ao criar " + (out / "AddPars").string() + ": "; }},
        {"a pipe where a copy goes",
         [](const fs::path& out) {
             fs::create_directories(out / "AddPars");
             ASSERT_EQ(::mkfifo((out / "AddPars" / "Texture.jpg").c_str(), 0600), 0);
         },
         [](const fs::path&) { return "Erro ao copiar " + (kExportFixture / "source" / "AddPars/Texture.jpg").string() + ": não é um ficheiro comum"; }},
        {"AddPars a link to another folder",
         [&](const fs::path& out) { fs::create_directory_symlink(elsewhere.path(), out / "AddPars"); },
         [](const fs::path& out) {
             return "Erro ao copiar " + (kExportFixture / "source" / "AddPars/Texture.jpg").string() +
                    ": o destino passa pela ligação simbólica " + (out / "AddPars").string();
         }},
        {"a copy's target a link to a file elsewhere",
         [&](const fs::path& out) {
             fs::create_directories(out / "AddPars");
             fs::create_symlink(elsewhere / "precious.jpg", out / "AddPars" / "Texture.jpg");
         },
         [](const fs::path& out) {
             return "Erro ao copiar " + (kExportFixture / "source" / "AddPars/Texture.jpg").string() +
                    ": o destino passa pela ligação simbólica " + (out / "AddPars" / "Texture.jpg").string();
         }},
    };
    for (const char* scope : {"changes", "all"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(scope) + ": " + c.what);
            TempFolder out;
            spit(out / "Exportado.xml", "the earlier export");
            c.prepare(out.path());
            const std::vector<std::string> before = names_in(out.path());
            const std::string failure = refusal("export_attribute_xml", export_args(out / "Exportado.xml", kStamp, scope));
            EXPECT_EQ(failure.rfind(c.message_start(out.path()), 0), 0u) << failure;
            EXPECT_EQ(slurp(out / "Exportado.xml"), "the earlier export");
            EXPECT_EQ(names_in(out.path()), before) << "no temporary file or journal stays";
            EXPECT_EQ(names_in(elsewhere.path()), std::vector<std::string>{"precious.jpg"});
            EXPECT_EQ(slurp(elsewhere / "precious.jpg"), "precious");
        }
    }
}

// The folders made for the copies go again when the export fails after making them.
TEST_F(AttributeExportCommandsTest, AFailedWriteLeavesNoFolderBehind) {
    load_fixture();
    TempFolder out;
    files::testing::fail_atomic_writes_after(10);
    const std::string failure = refusal("export_attribute_xml", export_args(out / "Exportado.xml", kStamp));
    files::testing::fail_atomic_writes_after(std::nullopt);
    EXPECT_FALSE(failure.empty());
    EXPECT_TRUE(names_in(out.path()).empty()) << failure;
}

// What the export reads beside the source stays inside the source's folder: a parameter file
// whose links lead out of it counts as missing (and the warning counts it), a zone file that
// does is not offered, and choosing it is refused with nothing written.
TEST_F(AttributeExportCommandsTest, SourcesAreReadOnlyFromInsideTheirFolder) {
    TempFolder elsewhere;
    spit(elsewhere / "secret.jpg", "not the office's texture");
    spit(elsewhere / "Zone - Escritórios - Carimbo.xml", "not the office's stamp");
    const std::string two_missing =
        "Faltam 2 ficheiros da pasta AddPars junto do XML de origem (por exemplo «AddPars/Missing.jpg»). Para os levar, "
        "volte a carregar o XML a partir da pasta onde o Archicad o exportou";

    {
        SCOPED_TRACE("a parameter file linking out");
        TempFolder folder, out;
        load_fixture_text(folder, slurp(source()));
        fs::remove(folder / "AddPars" / "Texture.jpg");
        fs::create_symlink(elsewhere / "secret.jpg", folder / "AddPars" / "Texture.jpg");
        const auto plan = parse<AttributeExportPlan>(ok("export_attribute_xml", export_args(out / "Exportado.xml", kStamp)));
        EXPECT_EQ(plan.warnings.back(), two_missing);
        EXPECT_EQ(files_below(out.path()), (std::vector<std::string>{"AddPars/Zone Stamp.xml", "Exportado.xml"}));
    }
    {
        SCOPED_TRACE("a link that stays inside");
        TempFolder folder, out;
        load_fixture_text(folder, slurp(source()));
        fs::rename(folder / "AddPars" / "Texture.jpg", folder / "AddPars" / "Real.jpg");
        fs::create_symlink("Real.jpg", folder / "AddPars" / "Texture.jpg");
        ok("export_attribute_xml", export_args(out / "Exportado.xml", kStamp));
        EXPECT_EQ(slurp(out / "AddPars" / "Texture.jpg"), slurp(kExportFixture / "expected" / "AddPars" / "Texture.jpg"));
    }
    {
        SCOPED_TRACE("the chosen zone file linking out");
        TempFolder folder, out;
        load_fixture_text(folder, slurp(source()));
        fs::remove(folder / "AddPars" / "Zone - Escritórios - Carimbo.xml");
        fs::create_symlink(elsewhere / "Zone - Escritórios - Carimbo.xml", folder / "AddPars" / "Zone - Escritórios - Carimbo.xml");
        const auto plan = parse<AttributeExportPlan>(ok("preview_attribute_export", R"({"scope":"changes"})"));
        ASSERT_EQ(plan.zone_stamps.size(), 1u);
        for (const ZoneStampCandidate& c : plan.zone_stamps[0].candidates) EXPECT_NE(c.label, "Escritórios - Carimbo");
        EXPECT_EQ(refusal("export_attribute_xml", export_args(out / "Exportado.xml", kStamp)),
                  "Erro ao copiar " + (folder / "AddPars/Zone - Escritórios - Carimbo.xml").string() +
                      ": o selo escolhido fica fora da pasta do XML de origem (por uma ligação simbólica)");
        EXPECT_TRUE(names_in(out.path()).empty());
    }
    {
        SCOPED_TRACE("AddPars itself a link");
        TempFolder folder, out, linked;
        load_fixture_text(folder, slurp(source()));
        fs::rename(folder / "AddPars", linked / "AddPars");
        fs::create_directory_symlink(linked / "AddPars", folder / "AddPars");
        const auto plan = parse<AttributeExportPlan>(ok("preview_attribute_export", R"({"scope":"changes"})"));
        ASSERT_EQ(plan.zone_stamps.size(), 1u);
        EXPECT_TRUE(plan.zone_stamps[0].candidates.empty());
        EXPECT_EQ(plan.warnings.back(), two_missing);
        EXPECT_EQ(refusal("export_attribute_xml", export_args(out / "Exportado.xml", kStamp)),
                  "Erro ao copiar " + (folder / "AddPars/Zone - Escritórios - Carimbo.xml").string() +
                      ": o selo escolhido fica fora da pasta do XML de origem (por uma ligação simbólica)");
        EXPECT_TRUE(names_in(out.path()).empty());
    }
}

// A pen's description changed in the state.
void change_pens(AppState& state) {
    PenRevision pens = export_fixture_pens();
    pens.edits[0].description = "Fina, nova";
    auto m = state.begin_mutation();
    state.pen_revision.set(m, pens);
}

// The source's parameter files and a pen's description changed: the next export differs from
// the last in every file it writes.
void change_source(AppState& state, const TempFolder& source) {
    spit(source / "AddPars" / "Texture.jpg", "the new texture");
    spit(source / "AddPars" / "Zone - Escritórios - Carimbo.xml", "the new stamp");
    change_pens(state);
}

// Where the export in a process of its own finds the ends of its pipes.
constexpr int kReadyFd = 100;
constexpr int kGoFd = 101;

// The export of a source changed as change_source changes it to `target`, in a process of its
// own (the test below) which stops at its commit's step `step`: as a kill would end it or,
// given the ends `ready` and `go` of two pipes, held there (it writes a byte to `ready`, then
// waits for one from `go`). `more`: DELVA_TEST_EXPORT_HOME=… for another user's records than
// this test's, DELVA_TEST_EXPORT_TEMPORARY=k to kill it once it made its k-th temporary file.
TestProcess export_process(const TempFolder& source, const fs::path& target, std::size_t step, int ready = -1,
                           int go = -1, std::vector<std::string> more = {}) {
    std::vector<std::pair<int, int>> pipes;
    if (ready >= 0) pipes = {{ready, kReadyFd}, {go, kGoFd}};
    // The first of two values of a variable is the one read.
    more.insert(more.end(),
                {"DELVA_TEST_EXPORT_SOURCE=" + source.path().string(), "DELVA_TEST_EXPORT_TARGET=" + target.string(),
                 "DELVA_TEST_EXPORT_STEP=" + std::to_string(step),
                 std::string("DELVA_TEST_EXPORT_HELD=") + (ready >= 0 ? "1" : "0"),
                 std::string("DELVA_TEST_EXPORT_HOME=") + std::getenv("HOME")});  // the records are the user's
    return TestProcess("AttributeExportCommandsTest.DISABLED_AnExportInAProcessOfItsOwn", std::move(more), pipes);
}

std::size_t g_step = 0;
std::size_t g_temporaries_left = 0;  // to make before the kill

void kill_at_step(std::size_t step) {
    if (step == g_step) ::_exit(0);
}

void kill_at_temporary(const fs::path&) {
    if (--g_temporaries_left == 0) ::_exit(0);
}

void hold_at_step(std::size_t step) {
    if (step != g_step) return;
    char c = 'r';
    (void)::write(kReadyFd, &c, 1);
    (void)::read(kGoFd, &c, 1);
}

// That process: the source loaded and changed as the test that started it has it, exported
// with the user's HOME, so that its record is where the program started again looks.
TEST_F(AttributeExportCommandsTest, DISABLED_AnExportInAProcessOfItsOwn) {
    const char* source = std::getenv("DELVA_TEST_EXPORT_SOURCE");
    if (source == nullptr) GTEST_SKIP() << "run by the tests of a killed or a held export";
    load(fs::path(source) / "attributes.xml", false);
    {
        auto m = state().begin_mutation();
        state().attribute_revision.set(m, export_fixture_revision());
    }
    change_pens(state());
    ::setenv("HOME", std::getenv("DELVA_TEST_EXPORT_HOME"), 1);
    g_step = std::stoul(std::getenv("DELVA_TEST_EXPORT_STEP"));
    const bool held = std::string_view(std::getenv("DELVA_TEST_EXPORT_HELD")) == "1";
    files::testing::on_commit_step(held ? hold_at_step : kill_at_step);
    if (const char* temporary = std::getenv("DELVA_TEST_EXPORT_TEMPORARY")) {
        g_temporaries_left = std::stoul(temporary);
        files::testing::on_temporary_made(kill_at_temporary);
    }
    auto written = write_attribute_export(state(), std::getenv("DELVA_TEST_EXPORT_TARGET"), ExportScope::Changes,
                                          {{"AddPars/Zone Stamp.xml", "AddPars/Zone - Escritórios - Carimbo.xml"}});
    EXPECT_TRUE(written.ok());
    EXPECT_TRUE(held) << "the export did not reach its step";
}

// The export of `source` to `target`, in a process of its own, killed at the commit's step `step`
// (or as `more` says).
void export_killed_at(const TempFolder& source, std::size_t step, const fs::path& target,
                      std::vector<std::string> more = {}) {
    TestProcess killed = export_process(source, target, step, -1, -1, std::move(more));
    ASSERT_TRUE(killed.started());
    ASSERT_TRUE(killed.succeeded()) << "the export did not reach the step";
}

// A kill at any step of the commit leaves the folder, once the next export there has rolled
// its journal forward, with one whole export: the old one (killed before the journal was
// complete) or the new one, never a mix of old and new files.
TEST_F(AttributeExportCommandsTest, AKillDuringTheCommitLeavesOneWholeExportAfterTheNext) {
    // The two exports, each made whole once.
    std::vector<std::string> old_export, new_export;
    {
        TempFolder source, out;
        load_fixture_text(source, slurp(this->source()));
        ok("export_attribute_xml", export_args(out / "Exportado.xml", kStamp));
        old_export = export_contents(out.path());
        change_source(state(), source);
        ok("export_attribute_xml", export_args(out / "Exportado.xml", kStamp));
        new_export = export_contents(out.path());
        ASSERT_NE(old_export, new_export);
    }
    // 0: flushed; 1: journal written; 2, 3, 4: after each of the three renames.
    for (std::size_t step = 0; step <= 4; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        TempFolder source, out;
        load_fixture_text(source, slurp(this->source()));
        ok("export_attribute_xml", export_args(out / "Exportado.xml", kStamp));
        ASSERT_EQ(export_contents(out.path()), old_export);
        change_source(state(), source);

        ASSERT_NO_FATAL_FAILURE(export_killed_at(source, step, out / "Exportado.xml"));
        EXPECT_EQ(fs::exists(out / ".delva-export.journal"), step >= 1 && step <= 4);

        // Each file as the old export ("o") or the new one ("n") has it.
        auto which = [&](const fs::path& at) {
            std::string out_text;
            const std::vector<std::string> now = export_contents(at);
            for (std::size_t i = 0; i < now.size(); ++i) {
                out_text += now[i] == old_export[i] ? 'o' : now[i] == new_export[i] ? 'n' : '?';
            }
            return out_text;
        };
        // The next export into that folder completes the killed one before anything else,
        // even when it is refused itself (here: no stamp chosen).
        EXPECT_EQ(refusal("export_attribute_xml", export_args(out / "Outro.xml", "{}")),
                  "Escolha a zona de onde copiar o selo para: Escritórios");
        EXPECT_EQ(which(out.path()), step == 0 ? "ooo" : "nnn");
        EXPECT_FALSE(fs::exists(out / ".delva-export.journal"));
        ok("export_attribute_xml", export_args(out / "Outro.xml", kStamp));
        EXPECT_EQ(slurp(out / "Outro.xml"), new_export[0]);
        EXPECT_EQ(which(out.path()), step == 0 ? "onn" : "nnn");
    }
}

// What a kill leaves is put right when the program starts again, before any command: the
// export lands whole (or, killed before its journal, the old one stays whole), and neither the
// journal, nor a temporary file, nor the record of the export stays.
TEST_F(AttributeExportCommandsTest, AKilledExportIsWholeOnceTheProgramStartsAgain) {
    const fs::path records = home() / ".delva" / "pending-exports";
    // 0: flushed and recorded; 1: journal written; 2, 3, 4: after each of the three renames;
    // 5: the journal removed, the record not yet.
    for (std::size_t step = 0; step <= 5; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        TempFolder source, out;
        load_fixture_text(source, slurp(this->source()));
        ok("export_attribute_xml", export_args(out / "Exportado.xml", kStamp));
        const std::vector<std::string> old_export = export_contents(out.path());
        change_source(state(), source);

        ASSERT_NO_FATAL_FAILURE(export_killed_at(source, step, out / "Exportado.xml"));
        EXPECT_FALSE(names_in(records).empty()) << "the kill leaves the record";

        ASSERT_NO_FATAL_FAILURE(start_again());
        const std::vector<std::string> now = export_contents(out.path());
        if (step == 0) {
            EXPECT_EQ(now, old_export);
        } else {
            EXPECT_NE(now[0], old_export[0]);
            EXPECT_EQ(now[1], "the new texture");
            EXPECT_EQ(now[2], "the new stamp");
        }
        EXPECT_EQ(names_in(out.path()), (std::vector<std::string>{"AddPars", "Exportado.xml"}));
        EXPECT_EQ(names_in(out / "AddPars"), (std::vector<std::string>{"Texture.jpg", "Zone Stamp.xml"}));
        EXPECT_TRUE(names_in(records).empty());
    }
}

// An export killed while it stages its files, before its journal, leaves the old export whole;
// the next start removes every temporary file it made, found by its record.
TEST_F(AttributeExportCommandsTest, AnExportKilledWhileItStagesLeavesNothingOnceTheProgramStartsAgain) {
    const fs::path records = home() / ".delva" / "pending-exports";
    // 1: the document's temporary file made; 2, 3: each copy's too.
    for (std::size_t made = 1; made <= 3; ++made) {
        SCOPED_TRACE("killed once it made " + std::to_string(made) + " temporary files");
        TempFolder source, out;
        load_fixture_text(source, slurp(this->source()));
        ok("export_attribute_xml", export_args(out / "Exportado.xml", kStamp));
        const std::vector<std::string> old_export = export_contents(out.path());
        change_source(state(), source);

        ASSERT_NO_FATAL_FAILURE(export_killed_at(source, std::numeric_limits<std::size_t>::max(), out / "Exportado.xml",
                                                 {"DELVA_TEST_EXPORT_TEMPORARY=" + std::to_string(made)}));
        EXPECT_EQ(names_in(out.path()).size() + names_in(out / "AddPars").size(), 4 + made);
        EXPECT_EQ(names_in(records).size(), 1u);

        ASSERT_NO_FATAL_FAILURE(start_again());
        EXPECT_EQ(export_contents(out.path()), old_export);
        EXPECT_EQ(names_in(out.path()), (std::vector<std::string>{"AddPars", "Exportado.xml"}));
        EXPECT_EQ(names_in(out / "AddPars"), (std::vector<std::string>{"Texture.jpg", "Zone Stamp.xml"}));
        EXPECT_TRUE(names_in(records).empty());
    }
}

std::optional<UnwritableFolder> g_read_only;
fs::path g_turns_read_only;

void turn_read_only_once_used(const fs::path& temporary) {
    if (temporary.parent_path() == g_turns_read_only && !g_read_only) g_read_only.emplace(g_turns_read_only);
}

// A parameter folder turned read-only while the copies are written fails the export, which
// cannot take its temporary files away from there: its record stays, and once the folder is
// writable again the next start removes them, and nothing else.
TEST_F(AttributeExportCommandsTest, AnExportWhoseFolderTurnedReadOnlyLeavesNothingOnceTheProgramStartsAgain) {
    {
        TempFolder probe;
        if (!UnwritableFolder(probe.path()).ok()) GTEST_SKIP() << "no folder can be made read-only here";
    }
    struct Reset {
        ~Reset() {
            files::testing::on_temporary_made(nullptr);
            g_read_only.reset();
        }
    } reset;
    const fs::path records = home() / ".delva" / "pending-exports";
    TempFolder source, out;
    load_fixture_text(source, slurp(this->source()));
    ok("export_attribute_xml", export_args(out / "Exportado.xml", kStamp));
    const std::vector<std::string> old_export = export_contents(out.path());
    change_source(state(), source);

    // Once the first copy's temporary file is made there, AddPars refuses new files and removals.
    g_turns_read_only = out / "AddPars";
    files::testing::on_temporary_made(turn_read_only_once_used);
    const std::string failure = refusal("export_attribute_xml", export_args(out / "Exportado.xml", kStamp));
    files::testing::on_temporary_made(nullptr);
    EXPECT_TRUE(failure.starts_with("Erro ao copiar ")) << failure;
    EXPECT_EQ(names_in(out / "AddPars").size(), 3u) << "the first copy's temporary file stays";
    EXPECT_EQ(names_in(out.path()), (std::vector<std::string>{"AddPars", "Exportado.xml"}));
    EXPECT_EQ(names_in(records).size(), 1u);

    ASSERT_NO_FATAL_FAILURE(start_again());
    EXPECT_EQ(names_in(records).size(), 1u) << "a folder still read-only keeps the record";
    g_read_only.reset();
    ASSERT_NO_FATAL_FAILURE(start_again());
    EXPECT_EQ(export_contents(out.path()), old_export);
    EXPECT_EQ(names_in(out / "AddPars"), (std::vector<std::string>{"Texture.jpg", "Zone Stamp.xml"}));
    EXPECT_TRUE(names_in(records).empty());
}

// An export that cannot keep the record its next start would need refuses before it
// replaces anything, and takes its temporary files with it.
TEST_F(AttributeExportCommandsTest, AnExportThatCannotRecordItsJournalReplacesNothing) {
    TempFolder source, out;
    load_fixture_text(source, slurp(this->source()));
    ok("export_attribute_xml", export_args(out / "Exportado.xml", kStamp));
    const std::string before = slurp(out / "Exportado.xml");
    change_source(state(), source);
    fs::remove_all(home() / ".delva" / "pending-exports");
    spit(home() / ".delva" / "pending-exports", "a file where the records go");
    const std::string failure = refusal("export_attribute_xml", export_args(out / "Exportado.xml", kStamp));
    EXPECT_EQ(failure.rfind("Erro ao guardar " + (out / "Exportado.xml").string() + ": " +
                                (home() / ".delva" / "pending-exports").string() + ": ",
                            0),
              0u)
        << failure;
    EXPECT_EQ(slurp(out / "Exportado.xml"), before);
    EXPECT_EQ(slurp(out / "AddPars" / "Texture.jpg"), slurp(kExportFixture / "expected" / "AddPars" / "Texture.jpg"));
    EXPECT_EQ(names_in(out.path()), (std::vector<std::string>{"AddPars", "Exportado.xml"}));
    EXPECT_EQ(names_in(out / "AddPars"), (std::vector<std::string>{"Texture.jpg", "Zone Stamp.xml"}));
}

// The rename that fails: the g_fail_rename_at-th of the commit (from 0), once, as a file made
// immutable or a share that drops would fail it; or every rename over g_stuck, as a folder
// turned read-only would, until the hook goes.
std::atomic<int> g_renames{0};
int g_fail_rename_at = -1;
fs::path g_stuck;

int fail_one_rename(const fs::path&) { return g_renames++ == g_fail_rename_at ? EIO : 0; }
int fail_stuck(const fs::path& target) { return target == g_stuck ? EROFS : 0; }

struct RenamesReset {
    ~RenamesReset() { files::testing::fail_renames(nullptr); }
};

// Once its journal is whole an export is decided: a rename that fails then, the document's or
// a copy's, leaves the journal, its record and the temporary files still to rename, and the
// answer says how far it got, which file could not be replaced and why, and that it will be
// completed. The program started again completes it before any further export: the folder is
// wholly new, with nothing of the journal left.
TEST_F(AttributeExportCommandsTest, AnExportThatARenameStoppedIsCompletedWhenTheProgramStartsAgain) {
    const RenamesReset reset;
    const fs::path records = home() / ".delva" / "pending-exports";
    // The commit renames the document first, then the copies, in the order export_contents has them.
    const std::vector<std::string> order = {"Exportado.xml", "AddPars/Texture.jpg", "AddPars/Zone Stamp.xml"};
    std::vector<std::string> new_export;
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE("the rename of " + order[k] + " fails");
        TempFolder source, out;
        load_fixture_text(source, slurp(this->source()));
        ok("export_attribute_xml", export_args(out / "Exportado.xml", kStamp));
        const std::vector<std::string> old_export = export_contents(out.path());
        change_source(state(), source);

        g_renames = 0;
        g_fail_rename_at = k;
        files::testing::fail_renames(fail_one_rename);
        EXPECT_EQ(refusal("export_attribute_xml", export_args(out / "Exportado.xml", kStamp)),
                  files::interrupted_commit_text(out.path(), static_cast<std::size_t>(k), 3, out / order[k],
                                                 files::system_error_text(EIO)));
        files::testing::fail_renames(nullptr);
        EXPECT_TRUE(fs::exists(out / ".delva-export.journal"));
        EXPECT_EQ(names_in(records).size(), 1u);
        const std::vector<std::string> mixed = export_contents(out.path());
        for (int i = 0; i < 3; ++i) EXPECT_EQ(mixed[i] == old_export[i], i >= k) << order[i];

        ASSERT_NO_FATAL_FAILURE(start_again());
        const std::vector<std::string> now = export_contents(out.path());
        EXPECT_NE(now[0], old_export[0]);
        EXPECT_EQ(now[1], "the new texture");
        EXPECT_EQ(now[2], "the new stamp");
        if (!new_export.empty()) {
            EXPECT_EQ(now, new_export);
        }
        new_export = now;
        EXPECT_EQ(names_in(out.path()), (std::vector<std::string>{"AddPars", "Exportado.xml"}));
        EXPECT_EQ(names_in(out / "AddPars"), (std::vector<std::string>{"Texture.jpg", "Zone Stamp.xml"}));
        EXPECT_TRUE(names_in(records).empty());
    }
}

// A cause that stays (a folder turned read-only) keeps the journal: the next export into that
// folder says that the earlier one could not be completed, why and who completes it, and that
// nothing of its own was written; once the cause is gone the next export completes the earlier
// one and then writes its own.
TEST_F(AttributeExportCommandsTest, AJournalThatCannotBeCompletedYetIsKeptAndNamesItsCause) {
    const RenamesReset reset;
    TempFolder source, out;
    load_fixture_text(source, slurp(this->source()));
    ok("export_attribute_xml", export_args(out / "Exportado.xml", kStamp));
    change_source(state(), source);
    g_stuck = out / "AddPars" / "Texture.jpg";
    files::testing::fail_renames(fail_stuck);
    const std::string why = files::system_error_text(EROFS);
    EXPECT_EQ(refusal("export_attribute_xml", export_args(out / "Exportado.xml", kStamp)),
              files::interrupted_commit_text(out.path(), 1, 3, g_stuck, why));
    // The next export renames what it can and names what it cannot, as the earlier export's.
    EXPECT_EQ(refusal("export_attribute_xml", export_args(out / "Outro.xml", kStamp)),
              "Não foi possível concluir a exportação anterior para " + out.path().string() +
                  ": não foi possível substituir " + g_stuck.string() + ": " + why +
                  ". Fica concluída no próximo arranque do Delva ou na próxima exportação para esta pasta. Nada desta "
                  "exportação foi escrito.");
    EXPECT_FALSE(fs::exists(out / "Outro.xml"));
    EXPECT_TRUE(fs::exists(out / ".delva-export.journal"));

    files::testing::fail_renames(nullptr);
    ok("export_attribute_xml", export_args(out / "Outro.xml", kStamp));
    EXPECT_EQ(slurp(out / "AddPars" / "Zone Stamp.xml"), "the new stamp");
    EXPECT_EQ(slurp(out / "AddPars" / "Texture.jpg"), "the new texture");
    EXPECT_EQ(slurp(out / "Outro.xml"), slurp(out / "Exportado.xml"));
    EXPECT_EQ(names_in(out.path()), (std::vector<std::string>{"AddPars", "Exportado.xml", "Outro.xml"}));
    EXPECT_EQ(names_in(out / "AddPars"), (std::vector<std::string>{"Texture.jpg", "Zone Stamp.xml"}));
}

// A journal planted in a shared export folder is followed only for what this program could
// have written there, and one that can never be completed does not block the folder: each
// is set aside to a visible name, a file outside the folder that it names stays byte for
// byte, and the export goes on and lands whole.
TEST_F(AttributeExportCommandsTest, APlantedJournalNeitherMovesFilesOutsideNorBlocksTheFolder) {
    struct Case {
        const char* what;
        // Plants the journal in `out`; `victim` is the file outside that it aims at.
        std::function<void(const fs::path& out, const fs::path& elsewhere, const fs::path& victim)> plant;
    } cases[] = {
        {"an absolute path outside",
         [&](const fs::path& out, const fs::path&, const fs::path& v) {
             spit(out / ".delva-export.journal", journal_of({{temporary_of(v), v}}));
         }},
        {"a path through ..",
         [&](const fs::path& out, const fs::path& e, const fs::path& v) {
             const fs::path through = out / ".." / e.filename() / v.filename();
             spit(out / ".delva-export.journal", journal_of({{temporary_of(through), through}}));
         }},
        {"a path relative to the working folder",
         [&](const fs::path& out, const fs::path&, const fs::path& v) {
             const fs::path relative = fs::relative(v, fs::current_path());
             spit(out / ".delva-export.journal", journal_of({{temporary_of(relative), relative}}));
         }},
        {"a . component before a link",
         [&](const fs::path& out, const fs::path& e, const fs::path& v) {
             fs::create_directory_symlink(e, out / "sub");
             const fs::path dotted = out / "." / "sub" / v.filename();
             spit(out / ".delva-export.journal", journal_of({{temporary_of(dotted), dotted}}));
         }},
        {"the journal a link to one elsewhere",
         [&](const fs::path& out, const fs::path& e, const fs::path& v) {
             spit(e / ".delva-export.journal", journal_of({{temporary_of(v), v}}));
             fs::create_symlink(e / ".delva-export.journal", out / ".delva-export.journal");
         }},
        {"renames through a link in the folder",
         [&](const fs::path& out, const fs::path& e, const fs::path& v) {
             fs::create_directory_symlink(e, out / "sub");
             const fs::path linked = out / "sub" / v.filename();
             spit(out / ".delva-export.journal", journal_of({{temporary_of(linked), linked}}));
         }},
        {"a pipe", [](const fs::path& out, const fs::path&, const fs::path&) {
             ASSERT_EQ(::mkfifo((out / ".delva-export.journal").c_str(), 0600), 0);
         }},
        {"a folder", [](const fs::path& out, const fs::path&, const fs::path&) {
             fs::create_directories(out / ".delva-export.journal" / "inside");
         }},
        {"past the size bound", [](const fs::path& out, const fs::path&, const fs::path&) {
             spit(out / ".delva-export.journal", "delva-renames 1\n" + std::string((std::size_t{64} << 20) - 19, 'x') + "end\n");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder source, out, elsewhere;
        load_fixture_text(source, slurp(this->source()));
        const fs::path victim = elsewhere / "victim.xml";
        spit(victim, "the victim");
        spit(temporary_of(victim), "planted");
        c.plant(out.path(), elsewhere.path(), victim);

        ok("export_attribute_xml", export_args(out / "Exportado.xml", kStamp));
        EXPECT_EQ(slurp(victim), "the victim");
        EXPECT_EQ(slurp(temporary_of(victim)), "planted");
        std::vector<std::string> names = names_in(out.path());
        std::erase(names, "sub");
        ASSERT_EQ(names.size(), 3u);
        EXPECT_EQ(names[0], "AddPars");
        EXPECT_EQ(names[1], "Exportado.xml");
        EXPECT_TRUE(names[2].starts_with("delva-export-journal-set-aside-")) << names[2];
        EXPECT_EQ(slurp(out / "AddPars" / "Texture.jpg"), slurp(kExportFixture / "expected" / "AddPars" / "Texture.jpg"));
        ok("export_attribute_xml", export_args(out / "Outro.xml", kStamp));
        EXPECT_EQ(slurp(out / "Outro.xml"), slurp(out / "Exportado.xml"));
    }
}

// A genuine journal that can no longer be completed, since its AddPars was replaced by a link
// after the kill, is set aside at the next start rather than blocking every start and every
// export there; nothing is renamed through the link, and of what the folder holds only the
// export's own temporary files go.
TEST_F(AttributeExportCommandsTest, AKilledExportWhoseFolderBecameALinkDoesNotBlockTheFolder) {
    const fs::path records = home() / ".delva" / "pending-exports";
    TempFolder source, out, elsewhere;
    load_fixture_text(source, slurp(this->source()));
    ok("export_attribute_xml", export_args(out / "Exportado.xml", kStamp));
    change_source(state(), source);
    ASSERT_NO_FATAL_FAILURE(export_killed_at(source, 2, out / "Exportado.xml"));  // the document renamed
    fs::rename(out / "AddPars", elsewhere / "AddPars");
    const std::string texture = slurp(elsewhere / "AddPars" / "Texture.jpg");
    fs::create_directory_symlink(elsewhere / "AddPars", out / "AddPars");

    ASSERT_NO_FATAL_FAILURE(start_again());
    EXPECT_TRUE(names_in(records).empty());
    EXPECT_EQ(names_in(elsewhere / "AddPars"), (std::vector<std::string>{"Texture.jpg", "Zone Stamp.xml"}));
    EXPECT_EQ(slurp(elsewhere / "AddPars" / "Texture.jpg"), texture) << "nothing renamed through the link";
    EXPECT_FALSE(fs::exists(out / ".delva-export.journal"));

    fs::remove(out / "AddPars");
    ok("export_attribute_xml", export_args(out / "Exportado.xml", kStamp));
    EXPECT_EQ(slurp(out / "AddPars" / "Texture.jpg"), "the new texture");
}

// A document the user chose through a link is written where the link leads, outside the
// folder or through a linked folder in it; the journal names it as it really is, and the
// user's own record vouches for that rename: a killed export lands whole at the next export
// into the folder and at the next start alike.
TEST_F(AttributeExportCommandsTest, AKilledExportOfALinkedDocumentIsCompletedOnTheUsersRecord) {
    const fs::path records = home() / ".delva" / "pending-exports";
    for (const bool through_a_linked_folder : {false, true}) {
        for (const bool started_again : {false, true}) {
            SCOPED_TRACE(std::string(through_a_linked_folder ? "through a linked folder" : "outside") +
                         (started_again ? ", started again" : ", the next export"));
            TempFolder source, out, elsewhere;
            load_fixture_text(source, slurp(this->source()));
            spit(elsewhere / "real.xml", "");
            if (through_a_linked_folder) {
                fs::create_directory_symlink(elsewhere.path(), out / "sub");
                fs::create_symlink("sub/real.xml", out / "Exportado.xml");
            } else {
                fs::create_symlink(elsewhere / "real.xml", out / "Exportado.xml");
            }
            ok("export_attribute_xml", export_args(out / "Exportado.xml", kStamp));
            const std::string old_document = slurp(elsewhere / "real.xml");
            change_source(state(), source);
            ASSERT_NO_FATAL_FAILURE(export_killed_at(source, 1, out / "Exportado.xml"));
            if (started_again) {
                ASSERT_NO_FATAL_FAILURE(start_again());
            } else {
                ok("export_attribute_xml", export_args(out / "Outro.xml", kStamp));
            }
            EXPECT_NE(slurp(elsewhere / "real.xml"), old_document);
            EXPECT_EQ(slurp(out / "AddPars" / "Texture.jpg"), "the new texture");
            EXPECT_FALSE(fs::exists(out / ".delva-export.journal"));
            EXPECT_EQ(names_in(elsewhere.path()), std::vector<std::string>{"real.xml"});
            if (started_again) {
                EXPECT_TRUE(names_in(records).empty());
            }
            fs::remove_all(records);
        }
    }
}

// Two processes exporting into one folder take turns: while one holds the folder (here
// stopped just after writing its journal) the other waits for it, up to a bound past which it
// refuses, touching nothing; once the first is done the second runs whole.
TEST_F(AttributeExportCommandsTest, TwoProcessesExportIntoOneFolderInTurn) {
    struct WaitReset {
        ~WaitReset() { files::testing::set_folder_lock_wait(std::nullopt); }
    } reset;
    TempFolder source, out;
    load_fixture_text(source, slurp(this->source()));
    change_source(state(), source);
    int ready[2], go[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    TestProcess other = export_process(source, out / "Exportado.xml", 1, ready[1], go[0]);  // held after its journal
    for (int fd : {ready[1], go[0]}) ::close(fd);  // a reader sees the other's end
    ASSERT_TRUE(other.started());
    pollfd heard{ready[0], POLLIN, 0};
    char c = 0;
    ASSERT_TRUE(::poll(&heard, 1, 120'000) == 1 && ::read(ready[0], &c, 1) == 1)
        << "the other process did not reach its journal";
    ASSERT_TRUE(fs::exists(out / ".delva-export.journal"));

    files::testing::set_folder_lock_wait(std::chrono::milliseconds(200));
    EXPECT_EQ(refusal("export_attribute_xml", export_args(out / "Outro.xml", kStamp)),
              "Erro ao exportar para " + out.path().string() +
                  ": outra exportação para esta pasta ainda está em curso. Tente de novo quando terminar.");
    EXPECT_FALSE(fs::exists(out / "Outro.xml"));
    EXPECT_TRUE(fs::exists(out / ".delva-export.journal")) << "the other's journal is left to it";

    files::testing::set_folder_lock_wait(std::chrono::milliseconds(60'000));
    std::thread waiting([&] { ok("export_attribute_xml", export_args(out / "Outro.xml", kStamp)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(out / "Outro.xml")) << "it waits for the other";
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    EXPECT_TRUE(other.succeeded()) << "the other process's export failed";
    waiting.join();
    for (int fd : {ready[0], go[1]}) ::close(fd);
    EXPECT_EQ(slurp(out / "Outro.xml"), slurp(out / "Exportado.xml"));
    EXPECT_EQ(names_in(out.path()), (std::vector<std::string>{"AddPars", "Exportado.xml", "Outro.xml"}));
    EXPECT_EQ(slurp(out / "AddPars" / "Texture.jpg"), "the new texture");
}

int refuse_every_rename(const fs::path&) { return EACCES; }

// Whose an interrupted export is decides who completes it. A colleague's export interrupted
// in a folder shared through a group is completed by the next export there, whoever makes it,
// and the folder is wholly that later export. In a folder with the sticky bit only that
// account may complete it: another account's export there is refused, says whose it is and
// who completes it, and changes nothing; the colleague's next start completes it. Where a
// rename of it is refused, the answer says that it is the colleague's earlier export that
// could not be completed, and that nothing of this one was written.
TEST_F(AttributeExportCommandsTest, AnotherAccountsInterruptedExportIsCompletedOnlyAsThatAccountCould) {
    if (::geteuid() != 0) GTEST_SKIP() << "another account's files are made as root";
    const RenamesReset reset;
    constexpr uid_t kColleague = 65534;
    const std::string colleague = account(kColleague);
    enum class Shared { ThroughAGroup, Sticky, RenamesRefused };
    for (const Shared shared : {Shared::ThroughAGroup, Shared::Sticky, Shared::RenamesRefused}) {
        SCOPED_TRACE(static_cast<int>(shared));
        TempFolder source, out, colleague_home;
        load_fixture_text(source, slurp(this->source()));
        ok("export_attribute_xml", export_args(out / "Exportado.xml", kStamp));
        change_source(state(), source);
        // The colleague's export, killed with the document renamed and the copies still to go.
        ASSERT_NO_FATAL_FAILURE(export_killed_at(source, 2, out / "Exportado.xml",
                                                 {"DELVA_TEST_EXPORT_HOME=" + colleague_home.path().string()}));
        for (const auto& e : fs::recursive_directory_iterator(out.path())) ASSERT_EQ(::lchown(e.path().c_str(), kColleague, -1), 0);
        ASSERT_EQ(::chown(out.path().c_str(), kColleague, -1), 0);
        ASSERT_EQ(::chmod(out.path().c_str(), shared == Shared::Sticky ? 01777 : 02775), 0);
        const std::vector<std::string> mixed = export_contents(out.path());
        ASSERT_EQ(mixed[1], slurp(kExportFixture / "expected" / "AddPars" / "Texture.jpg"));

        if (shared == Shared::ThroughAGroup) {
            ok("export_attribute_xml", export_args(out / "Outro.xml", kStamp));
            EXPECT_EQ(slurp(out / "AddPars" / "Texture.jpg"), "the new texture");
            EXPECT_EQ(slurp(out / "AddPars" / "Zone Stamp.xml"), "the new stamp");
            EXPECT_EQ(slurp(out / "Outro.xml"), slurp(out / "Exportado.xml"));
            EXPECT_FALSE(fs::exists(out / ".delva-export.journal"));
            continue;
        }
        const std::string folder = out.path().string();
        if (shared == Shared::Sticky) {
            EXPECT_EQ(refusal("export_attribute_xml", export_args(out / "Outro.xml", kStamp)),
                      left_for_its_owner(out.path(), out / ".delva-export.journal", colleague));
        } else {
            files::testing::fail_renames(refuse_every_rename);
            EXPECT_EQ(refusal("export_attribute_xml", export_args(out / "Outro.xml", kStamp)),
                      "Não foi possível concluir a exportação anterior para " + folder + ", de " + colleague +
                          ": não foi possível substituir " + folder + "/AddPars/Texture.jpg: " +
                          files::system_error_text(EACCES) + ". Fica concluída no próximo arranque do Delva de " +
                          colleague + " ou na próxima exportação de " + colleague +
                          " para esta pasta. Nada desta exportação foi escrito.");
            files::testing::fail_renames(nullptr);
        }
        EXPECT_EQ(export_contents(out.path()), mixed);
        EXPECT_FALSE(fs::exists(out / "Outro.xml"));
        EXPECT_TRUE(fs::exists(out / ".delva-export.journal"));

        ASSERT_NO_FATAL_FAILURE(start_again(colleague_home.path()));
        EXPECT_EQ(slurp(out / "AddPars" / "Texture.jpg"), "the new texture");
        EXPECT_FALSE(fs::exists(out / ".delva-export.journal"));
        ok("export_attribute_xml", export_args(out / "Outro.xml", kStamp));
        EXPECT_EQ(slurp(out / "Outro.xml"), slurp(out / "Exportado.xml"));
        EXPECT_EQ(names_in(out.path()), (std::vector<std::string>{"AddPars", "Exportado.xml", "Outro.xml"}));
    }
}

// Every name the file system takes can be written, the accented ones too: a temporary name
// never grows the target's past the file system's 255 bytes.
TEST_F(AttributeExportCommandsTest, TheLongestNamesOfTheDocumentAndOfAParameterFileAreWritten) {
    auto accented = [](const char* letter) {
        std::string s;
        for (int i = 0; i < 125; ++i) s += letter;
        return s;
    };
    struct Case {
        const char* what;
        std::string document;
        std::string texture;
    } cases[] = {
        {"238 bytes", std::string(234, 'd') + ".xml", std::string(234, 't') + ".jpg"},
        {"255 bytes", std::string(251, 'd') + ".xml", std::string(251, 't') + ".jpg"},
        {"255 bytes in 130 characters", "a" + accented("é") + ".xml", "b" + accented("ç") + ".jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder source, out;
        std::string text = slurp(this->source());
        const std::string texture = "<Location>AddPars\\Texture.jpg</Location>";
        ASSERT_NE(text.find(texture), std::string::npos);
        text.replace(text.find(texture), texture.size(), "<Location>AddPars\\" + c.texture + "</Location>");
        load_fixture_text(source, text);
        fs::rename(source / "AddPars" / "Texture.jpg", source / "AddPars" / c.texture);
        for (const char* scope : {"changes", "all"}) {
            SCOPED_TRACE(scope);
            ok("export_attribute_xml", export_args(out / c.document, kStamp, scope));
            EXPECT_EQ(names_in(out.path()), (std::vector<std::string>{"AddPars", c.document}));
            std::vector<std::string> copies = {c.texture, "Zone Stamp.xml"};
            std::sort(copies.begin(), copies.end());
            EXPECT_EQ(names_in(out / "AddPars"), copies);
            EXPECT_EQ(slurp(out / "AddPars" / c.texture), slurp(kExportFixture / "source" / "AddPars" / "Texture.jpg"));
        }
    }
}

// Another process swaps the output folder's AddPars between a folder and a link to a folder
// elsewhere while the exports run: each export refuses or writes into the folder chosen, and
// nothing, not even a temporary file, reaches the other folder.
TEST_F(AttributeExportCommandsTest, ASwappedFolderNeverLeadsAnExportOutOfTheChosenFolder) {
    TempFolder source, out, elsewhere;
    load_fixture_text(source, slurp(this->source()));
    fs::create_directory(out / "AddPars");
    fs::create_directory_symlink(elsewhere.path(), out / "AddPars-link");
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const std::string a = (out / "AddPars").string(), b = (out / "AddPars-link").string();
        while (!stop.load()) ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    });
    for (int round = 0; round < 150; ++round) {
        const char* scope = round % 2 == 0 ? "changes" : "all";
        const host::CallReply reply = app_.call("export_attribute_xml", export_args(out / "Exportado.xml", kStamp, scope));
        if (!reply.ok) {
            const std::string refused = parse<std::string>(reply.json);
            EXPECT_NE(refused.find("ligação simbólica"), std::string::npos) << refused;
        }
        ASSERT_TRUE(fs::is_empty(elsewhere.path())) << "round " << round << ": " << reply.json;
    }
    stop = true;
    swapper.join();
    // The folder's copies are whole, under whichever name it has now, with nothing beside them.
    const fs::path folder = fs::is_symlink(out / "AddPars") ? out / "AddPars-link" : out / "AddPars";
    EXPECT_EQ(names_in(out.path()), (std::vector<std::string>{"AddPars", "AddPars-link", "Exportado.xml"}));
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"Texture.jpg", "Zone Stamp.xml"}));
    EXPECT_EQ(slurp(folder / "Texture.jpg"), slurp(kExportFixture / "expected" / "AddPars" / "Texture.jpg"));
}

// With scope "all" the document is written while the attributes are rewritten, and the
// parameter files copied; nothing is written before the stamps are chosen.
TEST_F(AttributeExportCommandsTest, EveryAttributeIsWrittenAsThePlanHasIt) {
    TempFolder folder;
    load_fixture_text(folder, slurp(source()));
    TempFolder out;
    const fs::path target = out / "Exportado.xml";
    EXPECT_EQ(refusal("export_attribute_xml", export_args(target, "{}", "all")),
              "Escolha a zona de onde copiar o selo para: Escritórios");
    EXPECT_TRUE(names_in(out.path()).empty());

    const auto plan = parse<AttributeExportPlan>(ok("export_attribute_xml", export_args(target, kStamp, "all")));
    EXPECT_EQ(parse<AttributeExportPlan>(ok("preview_attribute_export", R"({"scope":"all"})")), plan);
    auto expected = export_attribute_file(*state().new_side.file.get(), export_fixture_pens(), export_fixture_revision(),
                                          ExportScope::All);
    ASSERT_TRUE(expected.ok());
    EXPECT_EQ(slurp(target), expected.value().text);
    EXPECT_EQ(files_below(out.path()),
              (std::vector<std::string>{"AddPars/Texture.jpg", "AddPars/Zone Stamp.xml", "Exportado.xml"}));
    for (const char* f : {"AddPars/Texture.jpg", "AddPars/Zone Stamp.xml"}) {
        EXPECT_EQ(slurp(out / f), slurp(kExportFixture / "expected" / f)) << f;
    }
}

// The copies find a `Location` by element, as the zone-stamp rows do: a zone category written
// on one line offers its stamp, and the stamp chosen goes beside the document.
TEST_F(AttributeExportCommandsTest, AStampOfAZoneCategoryOnOneLineIsCopied) {
    std::string text = slurp(source());
    const std::size_t begin = text.find("<RoomCategory ");
    const std::size_t end = text.find("</RoomCategory>", begin);
    ASSERT_NE(end, std::string::npos);
    std::string one_line = text.substr(begin, end - begin);
    std::erase_if(one_line, [](char c) { return c == '\n' || c == '\r' || c == '\t'; });
    text.replace(begin, end - begin, one_line);
    TempFolder folder;
    load_fixture_text(folder, text);
    for (const char* scope : {"changes", "all"}) {
        SCOPED_TRACE(scope);
        TempFolder out;
        EXPECT_EQ(refusal("export_attribute_xml", export_args(out / "Exportado.xml", "{}", scope)),
                  "Escolha a zona de onde copiar o selo para: Escritórios");
        ok("export_attribute_xml", export_args(out / "Exportado.xml", kStamp, scope));
        EXPECT_EQ(slurp(out / "AddPars" / "Zone Stamp.xml"), slurp(kExportFixture / "expected" / "AddPars" / "Zone Stamp.xml"));
    }
}

// A zone category is what lies between "<RoomCategory " and the next end tag in the whole
// document, also when a comment of another attribute opens one: the plan follows the text.
TEST_F(AttributeExportCommandsTest, ZoneCategoriesAreReadAsTheDocumentHasThem) {
    std::string text = slurp(source());
    const std::string texture = "\t\t\t\t<Texture>";
    ASSERT_NE(text.find(texture), std::string::npos);
    text.replace(text.find(texture), 0, "\t\t\t\t<!-- <RoomCategory Idx=\"9\"> -->\n");
    TempFolder folder;
    const std::string source_path = load_fixture_text(folder, text).string();

    for (const std::string scope : {"changes", "all"}) {
        SCOPED_TRACE(scope);
        TempFolder out;
        const fs::path target = out / "Exportado.xml";
        const auto plan = parse<AttributeExportPlan>(ok("export_attribute_xml", export_args(target, "{}", scope)));
        const std::string document = slurp(target);
        EXPECT_EQ(plan.zone_stamps, read_zone_stamps(document, source_path));
        EXPECT_TRUE(plan.zone_stamps.empty()) << "the open comment takes the category in";
        ASSERT_FALSE(plan.warnings.empty());
        EXPECT_EQ(plan.warnings.back(), missing_files_warning(document, source_path, plan.zone_stamps));
        EXPECT_EQ(parse<AttributeExportPlan>(ok("preview_attribute_export", R"({"scope":")" + scope + R"("})")), plan);
    }
}

}  // namespace
}  // namespace delva::test

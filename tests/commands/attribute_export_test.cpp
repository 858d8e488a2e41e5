#include <gtest/gtest.h>

#include "commands/attributes_fixture.hpp"
#include "engine/export_fixture.hpp"
#include "models/export_plan.hpp"
#include "state/temp_folder.hpp"

namespace delva::test {
namespace {

class AttributeExportCommandsTest : public AttributeCommandsTest {
protected:
    fs::path source() const { return kExportFixture / "source" / "attributes.xml"; }

    // The fixture's file loaded on the new side with its revision, as a committed revision
    // leaves the state.
    void load_fixture() {
        load(source(), false);
        auto m = state().begin_mutation();
        state().pen_revision.set(m, export_fixture_pens());
        state().attribute_revision.set(m, export_fixture_revision());
    }

    static std::string export_args(const fs::path& path, std::string_view zone_stamps) {
        return R"({"path":)" + quote(path.string()) + R"(,"scope":"changes","zoneStamps":)" + std::string(zone_stamps) +
               "}";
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
                 export_args(target, R"({"AddPars/Zone Stamp.xml":"AddPars/Zone - Escritórios - Carimbo.xml"})")),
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
                  "O destino é o próprio XML de atributos carregado: escolha outro ficheiro")
            << target;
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

}  // namespace
}  // namespace delva::test

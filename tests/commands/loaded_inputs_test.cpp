#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/attributes_fixture.hpp"
#include "engine/export_fixture.hpp"

namespace delva::test {
namespace {

// Every output the program writes refuses a file it loaded as an input, by device and inode
// after the links: the office would lose the file its work came from.
class LoadedInputsTest : public AttributeCommandsTest {
protected:
    void SetUp() override {
        AttributeCommandsTest::SetUp();
        source_ = in_home("source");
        fs::copy(kExportFixture / "source", source_, fs::copy_options::recursive);
        properties_ = write_file("properties.json", R"([{"meaning": "Door/A", "type": "Length", "value": 1.0}])");
        ok("load_properties", path_arg(properties_));
        load(source_ / "attributes.xml", false);
        fs::create_directories(in_home("favoritos/AddPars"));
        favorite_ = write_file("favoritos/AddPars/Lib - Door.xml",
                               R"(<AddPar><Parameters><Length Name="A"><Value>2</Value></Length></Parameters></AddPar>)");
        list_ = write_file("favoritos/Favoritos.xml", "<Favorites/>");
        ok("scan_favorites_folder_cmd", R"({"folderPath":)" + quote(in_home("favoritos").string()) + "}");
    }

    struct Output {
        const char* command;
        std::function<std::string(const fs::path&)> args;
    };
    // Every output written to a file the user names, with its arguments for a target; the
    // project's own saves with `project_saves`.
    static std::vector<Output> outputs(bool project_saves) {
        std::vector<Output> out = {
            {"export_attribute_xml",
             [](const fs::path& p) {
                 return R"({"path":)" + quote(p.string()) +
                        R"(,"scope":"all","zoneStamps":{"AddPars/Zone Stamp.xml":"AddPars/Zone - Escritórios - Carimbo.xml"}})";
             }},
            {"save_processed_properties", [](const fs::path& p) { return path_arg(p); }},
            {"save_granular_replacements", [](const fs::path& p) { return R"({"filePath":)" + quote(p.string()) + "}"; }},
        };
        if (project_saves) {
            out.push_back({"save_project_as", [](const fs::path& p) { return path_arg(p); }});
            out.push_back({"save_project", [](const fs::path& p) { return path_arg(p); }});
        }
        return out;
    }

    fs::path source_, properties_, favorite_, list_;
};

TEST_F(LoadedInputsTest, NoOutputIsWrittenOntoALoadedInput) {
    fs::create_symlink(properties_, in_home("ligacao.json"));
    const struct {
        const char* what;
        fs::path target;  // as the user chose it
        fs::path loaded;  // as the program recorded it
    } inputs[] = {
        {"the new attribute XML", source_ / "attributes.xml", source_ / "attributes.xml"},
        {"the properties file through a link", in_home("ligacao.json"), properties_},
        {"the properties file by another spelling", in_home("source/../properties.json"), properties_},
        {"a parameter file beside the source", source_ / "AddPars" / "Texture.jpg", source_ / "AddPars/Texture.jpg"},
        {"a zone file beside the source", source_ / "AddPars" / "Zone - Arrumos.xml", source_ / "AddPars/Zone - Arrumos.xml"},
        {"a favourite's file", favorite_, favorite_},
        {"the favourites list beside AddPars", list_, list_},
    };
    for (const auto& input : inputs) {
        const std::string before = slurp(input.target);
        for (const Output& output : outputs(true)) {
            SCOPED_TRACE(std::string(output.command) + " onto " + input.what);
            EXPECT_EQ(refusal(output.command, output.args(input.target)),
                      "O destino " + input.target.string() + " é o ficheiro carregado " + input.loaded.string() +
                          ": escolha outro ficheiro");
            EXPECT_EQ(slurp(input.target), before);
        }
    }
}

// The open project file is an input to every output but the project itself: an export, the
// processed properties or a replacements file aimed at it, under any of its names, is refused
// and the project still opens; the project is still saved onto its own file.
TEST_F(LoadedInputsTest, NoOutputButTheProjectItselfIsWrittenOntoTheOpenProject) {
    const fs::path project = in_home("obra.delva");
    ok("save_project_as", path_arg(project));
    ok("open_project", path_arg(project));
    const fs::path link = in_home("ligacao.delva"), hard_link = in_home("outro nome.delva");
    fs::create_symlink(project, link);
    fs::create_hard_link(project, hard_link);
    const std::string before = slurp(project);
    for (const fs::path& target : {project, link, hard_link}) {
        for (const Output& output : outputs(false)) {
            SCOPED_TRACE(std::string(output.command) + " onto " + target.string());
            EXPECT_EQ(refusal(output.command, output.args(target)),
                      "O destino " + target.string() + " é o ficheiro carregado " + project.string() + ": escolha outro ficheiro");
            EXPECT_EQ(slurp(project), before);
            EXPECT_FALSE(fs::exists(in_home("AddPars")));
        }
    }
    EXPECT_EQ(ok("open_project", path_arg(project)), "null");

    EXPECT_EQ(ok("save_project"), quote(project.string()));
    ok("save_project_as", path_arg(project));
    ok("save_project_as", path_arg(hard_link));
    EXPECT_EQ(ok("open_project", path_arg(hard_link)), "null");
}

// An export's copies are outputs too: an export into a folder where a loaded file sits under
// the name of a copy is refused.
TEST_F(LoadedInputsTest, AnExportsCopyIsNotWrittenOntoALoadedInput) {
    const std::string stamp = R"({"AddPars/Zone Stamp.xml":"AddPars/Zone - Escritórios - Carimbo.xml"})";
    fs::create_directories(in_home("out/AddPars"));
    const fs::path original = in_home("out/AddPars/Zone Stamp.xml");
    fs::copy_file(source_ / "attributes.xml", original);
    load(original, true);
    const std::string failure =
        refusal("export_attribute_xml",
                R"({"path":)" + quote(in_home("out/Exportado.xml").string()) + R"(,"scope":"all","zoneStamps":)" + stamp + "}");
    EXPECT_EQ(failure, "O destino " + original.string() + " é o ficheiro carregado " + original.string() + ": escolha outro ficheiro");
    EXPECT_EQ(slurp(original), slurp(source_ / "attributes.xml"));
    EXPECT_FALSE(fs::exists(in_home("out/Exportado.xml")));
}

}  // namespace
}  // namespace delva::test

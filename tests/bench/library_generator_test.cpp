// The benchmarks' generator of synthetic libraries: deterministic, near the sizes asked for,
// renumbered the way the mapping rules need, and readable by the peers' own readers.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "../../bench/generator/library.hpp"

namespace delva::bench {
namespace {

namespace fs = std::filesystem;

constexpr LibrarySize kSmall = kSizePresets[0].size;

std::map<std::string, std::string> by_path(const GeneratedLibrary& library) {
    std::map<std::string, std::string> files;
    for (const auto& f : library.files) files[f.path] = f.bytes;
    return files;
}

const std::string& file(const std::map<std::string, std::string>& files, std::string_view path) {
    static const std::string none;
    auto it = files.find(std::string(path));
    return it == files.end() ? none : it->second;
}

TEST(LibraryGenerator, SameSeedAndSizeGiveTheSameBytes) {
    const auto a = by_path(generate_library(kDefaultSeed, kSmall));
    const auto b = by_path(generate_library(kDefaultSeed, kSmall));
    EXPECT_EQ(a, b);
    const auto other = by_path(generate_library(kDefaultSeed + 1, kSmall));
    EXPECT_NE(file(a, kNewXml), file(other, kNewXml));
    EXPECT_NE(file(a, kPropertiesJson), file(other, kPropertiesJson));
}

TEST(LibraryGenerator, FilesComeOutNearTheSizesAskedFor) {
    for (const LibrarySize size : {kSmall, LibrarySize{2'000'000, 3'000'000}}) {
        const auto files = by_path(generate_library(kDefaultSeed, size));
        const auto xml = static_cast<double>(file(files, kOriginalXml).size());
        const auto revised = static_cast<double>(file(files, kNewXml).size());
        const auto json = static_cast<double>(file(files, kPropertiesJson).size());
        EXPECT_NEAR(xml / static_cast<double>(size.xml_bytes), 1.0, 0.05) << size.xml_bytes;
        EXPECT_NEAR(revised / static_cast<double>(size.xml_bytes), 1.0, 0.10) << size.xml_bytes;
        EXPECT_NEAR(json / static_cast<double>(size.json_bytes), 1.0, 0.01) << size.json_bytes;
    }
}

TEST(LibraryGenerator, NewFileRenumbersAndRenamesEveryKind) {
    const AttributePlan plan = plan_attributes(kDefaultSeed, kSmall.xml_bytes);
    for (int k = 0; k < kKindCount; ++k) {
        const auto kind = static_cast<Kind>(k);
        const auto& original = plan.original.of(kind);
        const auto& revised = plan.revised.of(kind);
        SCOPED_TRACE(std::string(kKinds[k].element));
        ASSERT_FALSE(original.empty());
        ASSERT_FALSE(revised.empty());
        std::set<std::uint32_t> indices;
        for (const auto& a : revised) EXPECT_TRUE(indices.insert(a.index).second) << "index " << a.index << " twice";
        // Every surviving original attribute is found under the index the plan says.
        for (std::size_t o = 0; o < original.size(); ++o) {
            const std::uint32_t moved = plan.new_index[k][o];
            if (moved == 0) continue;
            auto it = std::find_if(revised.begin(), revised.end(), [&](const PlannedAttribute& a) {
                return a.origin == static_cast<std::int32_t>(o);
            });
            ASSERT_NE(it, revised.end());
            EXPECT_EQ(it->index, moved);
        }
    }
    // Layers are numerous enough at the smallest size to show every case the mapping rules
    // distinguish: same index and name, same index other name, moved under the same name,
    // moved and renamed, gone, only in the new file.
    std::set<Fate> fates;
    for (const auto& a : plan.revised.of(Kind::Layer)) fates.insert(a.fate);
    EXPECT_EQ(fates, (std::set<Fate>{Fate::Kept, Fate::Renamed, Fate::Moved, Fate::MovedRenamed, Fate::OnlyNew}));
    EXPECT_EQ(plan.revised.of(Kind::Layer).front().index, 1u);
    EXPECT_EQ(plan.revised.of(Kind::Layer).front().name, "ARCHICAD Layer");
}

TEST(LibraryGenerator, ZoneLocationsAndFavouritesNameFilesAndObjectsThatExist) {
    const auto files = by_path(generate_library(kDefaultSeed, kSmall));
    for (const std::string side : {"original", "new"}) {
        const std::string& xml = file(files, side + "/attributes.xml");
        std::size_t zones = 0;
        for (std::size_t at = xml.find("<Location>"); at != std::string::npos; at = xml.find("<Location>", at + 1)) {
            const auto end = xml.find("</Location>", at);
            std::string location = xml.substr(at + 10, end - at - 10);
            std::replace(location.begin(), location.end(), '\\', '/');
            EXPECT_TRUE(files.count(side + "/" + location)) << side << ": " << location;
            ++zones;
        }
        EXPECT_GT(zones, 0u) << side;
    }
    const std::string& properties = file(files, kPropertiesJson);
    std::size_t favourites = 0;
    for (const auto& [path, bytes] : files) {
        if (path.rfind("favorites/AddPars/", 0) != 0) continue;
        ++favourites;
        // The object is the last " - " part of the name, less a "_N" copy number.
        std::string base = path.substr(18, path.size() - 18 - 4);
        const auto dash = base.rfind(" - ");
        std::string object = dash == std::string::npos ? base : base.substr(dash + 3);
        if (auto underscore = object.rfind('_'); underscore != std::string::npos) object.resize(underscore);
        EXPECT_NE(properties.find("\"meaning\": \"" + object + "/"), std::string::npos) << path;
    }
    EXPECT_GT(favourites, 5u);
}

// The favourites rows' folder: as many favourites as asked, each with exactly as many
// parameters, of objects the properties have, with the same kinds of parameters as the
// library's own favourites; a smaller library gives objects several favourites, under
// file names that still differ.
TEST(LibraryGenerator, ScaledFavouritesHaveTheirCountOfParametersAndMatchTheProperties) {
    const auto files = by_path(generate_library(kDefaultSeed, kSmall));
    const std::string& properties = file(files, kPropertiesJson);
    const std::vector<SideFile> scaled = generate_scaled_favorites(kDefaultSeed, kSmall, 400, 50);
    ASSERT_EQ(scaled.size(), 402u);  // and the two list files
    std::set<std::string> names, objects;
    std::size_t pens = 0, specials = 0;
    for (const SideFile& f : scaled) {
        if (f.path.rfind("AddPars/", 0) != 0) continue;
        EXPECT_TRUE(names.insert(f.path).second) << f.path;
        std::size_t values = 0;
        for (auto at = f.bytes.find("<Value>"); at != std::string::npos; at = f.bytes.find("<Value>", at + 1)) ++values;
        EXPECT_EQ(values, 50u) << f.path;
        pens += f.bytes.find("<Pen Name=\"caneta") != std::string::npos ? 1 : 0;
        specials += f.bytes.find("<Pen Name=\"gs_cont_pen\">") != std::string::npos ? 1 : 0;
        std::string base = f.path.substr(8, f.path.size() - 8 - 4);
        const auto dash = base.rfind(" - ");
        std::string object = dash == std::string::npos ? base : base.substr(dash + 3);
        if (auto underscore = object.rfind('_'); underscore != std::string::npos) object.resize(underscore);
        EXPECT_NE(properties.find("\"meaning\": \"" + object + "/"), std::string::npos) << f.path;
        objects.insert(object);
    }
    EXPECT_EQ(names.size(), 400u);
    EXPECT_LT(objects.size(), 400u);  // fewer objects than favourites at this size
    EXPECT_GT(pens, 0u);              // a "Pen" where the property is a "PenColor"
    EXPECT_EQ(specials, 400u);
}

// The peers read every output: xmllint each XML file, Python's json module the document.
TEST(LibraryGenerator, OutputsPassXmllintAndPythonJson) {
    if (std::system("command -v xmllint >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xmllint or python3 not installed";
    const fs::path dir = fs::temp_directory_path() / ("delva-generator-test-" + std::to_string(::getpid()));
    std::string error;
    ASSERT_TRUE(write_library(generate_library(kDefaultSeed, kSmall), dir, error)) << error;
    ASSERT_TRUE(write_files(generate_scaled_favorites(kDefaultSeed, kSmall, 100, 50), dir / "scaled", error)) << error;
    const std::string quoted = "'" + dir.string() + "'";
    EXPECT_EQ(std::system(("find " + quoted + " -name '*.xml' -print0 | xargs -0 xmllint --noout").c_str()), 0);
    EXPECT_EQ(std::system(("python3 -c 'import json,sys; json.load(open(sys.argv[1], encoding=\"utf-8\"))' " + quoted +
                           "/properties.json")
                              .c_str()),
              0);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace delva::bench

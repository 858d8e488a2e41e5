// Large entries are compressed in pieces on several workers and read back in pieces: the
// archive must stay one any ZIP reader accepts, read back byte for byte, name a damaged piece
// as any damaged entry, survive a save killed half-way, and keep opening what the earlier
// single-stream writer wrote.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include <fmt/core.h>

#include "state/history.hpp"
#include "state/project_archive.hpp"
#include "state/project_file.hpp"
#include "state/state_fixtures.hpp"
#include "state/temp_folder.hpp"
#include "state/zip_bytes.hpp"

namespace delva {
namespace {

namespace fs = std::filesystem;
using project_archive::ArchiveReader;
using project_archive::WriteOptions;

constexpr std::string_view kTimestamp = "2026-12-19T12:00:00+00:00";

// Small pieces, so that a test-sized list spans many of them.
constexpr WriteOptions kSmallPieces{.workers = 4, .piece_bytes = 16 * 1024};

// The sample project with enough properties for a properties entry of some 200 pieces.
void fill_large_project(AppState& s) {
    auto m = s.begin_mutation();
    test::fill_project_parts(s, m);
    std::vector<Property> many;
    for (int i = 0; i < 6000; ++i) {
        for (Property p : test::sample_properties()) {
            p.id = fmt::format("{}{:012d}", p.id.substr(0, 24), many.size());
            p.meaning += fmt::format("/{}", i);
            many.push_back(std::move(p));
        }
    }
    s.properties.set(m, std::move(many));
}

ProjectCapture capture_of(const AppState& s) {
    auto& state = const_cast<AppState&>(s);
    auto m = state.begin_mutation();
    return capture_project(state, m);
}

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries entries_of(std::string bytes) {
    auto r = ArchiveReader::open_bytes(std::move(bytes));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    Entries out;
    if (!r.ok()) return out;
    for (const auto& name : r->entry_names()) {
        auto text = r->read_text(name);
        EXPECT_TRUE(text.ok()) << name << ": " << (text.ok() ? "" : text.error());
        out.emplace_back(name, text.ok() ? *text : "");
    }
    return out;
}

// The number of pieces of an entry's Deflate stream: each but the last ends in the marker
// of a sync flush.
std::size_t sync_markers(const std::string& compressed) {
    std::size_t n = 0;
    for (auto at = compressed.find(std::string("\0\0\xff\xff", 4)); at != std::string::npos;
         at = compressed.find(std::string("\0\0\xff\xff", 4), at + 1)) {
        ++n;
    }
    return n;
}

const test::ZipEntryInfo& entry_named(const std::vector<test::ZipEntryInfo>& entries, const std::string& name) {
    for (const auto& e : entries) {
        if (e.name == name) return e;
    }
    static const test::ZipEntryInfo none;
    ADD_FAILURE() << "no entry " << name;
    return none;
}

class ProjectPieces : public ::testing::Test {
protected:
    void SetUp() override { fill_large_project(s); }
    AppState s;
    test::TempFolder dir;
};

TEST_F(ProjectPieces, AListOfManyPiecesComesBackByteForByte) {
    auto bytes = build_project_archive(capture_of(s), s.services, std::string(kTimestamp), kSmallPieces);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    const auto listed = test::list_zip(*bytes);
    const auto& properties = entry_named(listed, "properties.json");
    EXPECT_GE(sync_markers(properties.compressed), 10u);
    EXPECT_EQ(properties.local_extra_length, 0);  // the piece table lives in the central directory only
    EXPECT_GT(properties.central_extra_length, 0);

    project_archive::testing::reset_entries_read_in_pieces();
    auto read = read_project_bytes(*bytes, s.services);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_GE(project_archive::testing::entries_read_in_pieces(), 1u);

    AppState reopened;
    {
        auto m = reopened.begin_mutation();
        install_project(reopened, m, std::move(read).value(), "p.delva");
    }
    // Written again in one piece per entry: the same texts, entry for entry.
    auto again = build_project_archive(capture_of(reopened), reopened.services, std::string(kTimestamp),
                                       WriteOptions{.workers = 1, .piece_bytes = std::size_t{1} << 30});
    ASSERT_TRUE(again.ok()) << again.error();
    const Entries first = entries_of(*bytes);
    const Entries second = entries_of(*again);
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].first, second[i].first);
        EXPECT_TRUE(first[i].second == second[i].second) << first[i].first << " differs";
    }
    const auto relisted = test::list_zip(*again);
    EXPECT_EQ(sync_markers(entry_named(relisted, "properties.json").compressed), 0u);
}

// The makers write faster than the workers compress: the text waiting for them must stay a
// few pieces per worker, not grow towards the whole project, and the archive be the same.
TEST_F(ProjectPieces, TheTextWaitingForCompressionStaysAFewPiecesPerWorker) {
    auto one = build_project_archive(capture_of(s), s.services, std::string(kTimestamp),
                                     WriteOptions{.workers = 1, .piece_bytes = kSmallPieces.piece_bytes});
    ASSERT_TRUE(one.ok()) << one.error();
    EXPECT_LE(project_archive::testing::most_pieces_waiting(), 2u);
    auto two = build_project_archive(capture_of(s), s.services, std::string(kTimestamp),
                                     WriteOptions{.workers = 2, .piece_bytes = kSmallPieces.piece_bytes});
    ASSERT_TRUE(two.ok()) << two.error();
    EXPECT_LE(project_archive::testing::most_pieces_waiting(), 4u);
    EXPECT_GE(sync_markers(entry_named(test::list_zip(*two), "properties.json").compressed), 100u);
    EXPECT_TRUE(*one == *two);
}

TEST_F(ProjectPieces, OtherZipReadersAcceptTheArchive) {
    const fs::path path = dir / "pieces.delva";
    ASSERT_TRUE(write_project_capture(capture_of(s), s.services, path.string(), nullptr, kSmallPieces).ok());
    const std::string quoted = "'" + path.string() + "'";
    if (std::system("command -v unzip >/dev/null") != 0) GTEST_SKIP() << "unzip is not installed";
    EXPECT_EQ(std::system(("unzip -tqq " + quoted).c_str()), 0);
    // testzip() inflates every entry and checks its CRC; it names the first bad one.
    EXPECT_EQ(std::system(("python3 -c 'import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' " +
                           quoted).c_str()),
              0);
    // And the text Python inflates is the text this program reads.
    auto ours = read_project_archive(path, s.services);
    ASSERT_TRUE(ours.ok()) << ours.error();
    const std::string dump = (dir / "properties.json").string();
    ASSERT_EQ(std::system(("python3 -c 'import sys, zipfile; open(sys.argv[2], \"wb\").write(zipfile.ZipFile(sys.argv[1]).read(\"properties.json\"))' " +
                           quoted + " '" + dump + "'").c_str()),
              0);
    EXPECT_TRUE(test::slurp(dump) == entries_of(test::slurp(path))[1].second);
}

TEST_F(ProjectPieces, ADamagedByteInAMiddlePieceIsAReadErrorOfItsEntry) {
    auto bytes = build_project_archive(capture_of(s), s.services, std::string(kTimestamp), kSmallPieces);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    const auto listed = test::list_zip(*bytes);
    const auto& properties = entry_named(listed, "properties.json");
    ASSERT_GE(sync_markers(properties.compressed), 10u);
    const std::size_t data = bytes->find(properties.compressed);
    ASSERT_NE(data, std::string::npos);
    for (std::size_t at : {properties.compressed.size() / 2, properties.compressed.size() / 3}) {
        SCOPED_TRACE(at);
        std::string damaged = *bytes;
        damaged[data + at] = static_cast<char>(damaged[data + at] ^ 0x5a);
        auto read = read_project_bytes(damaged, s.services);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().rfind("Erro ao ler 'properties.json': ", 0), 0u) << read.error();
    }
}

TEST_F(ProjectPieces, ASaveKilledBetweenPiecesLeavesTheOldProject) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path path = dir / "kept.delva";
    AppState old_state;
    {
        auto m = old_state.begin_mutation();
        test::fill_project_parts(old_state, m);
    }
    ASSERT_TRUE(write_project_capture(capture_of(old_state), old_state.services, path.string()).ok());
    const std::string old_bytes = test::slurp(path);

    EXPECT_EXIT(
        {
            static const project_archive::testing::PieceHook kill = [](const std::string& entry, std::size_t pieces) {
                if (entry == "properties.json" && pieces == 3) std::raise(SIGKILL);
            };
            project_archive::testing::on_piece_copied(&kill);
            (void)write_project_capture(capture_of(s), s.services, path.string(), nullptr, kSmallPieces);
            std::exit(0);  // not reached when the hook fires
        },
        ::testing::KilledBySignal(SIGKILL), "");

    EXPECT_TRUE(test::slurp(path) == old_bytes);
    auto read = read_project_archive(path, s.services);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->properties.size(), test::sample_properties().size());
}

// A long list is read in runs of items on the workers; a fault in one run must still be
// named as one pass over the whole text names it, at its line and column.
TEST_F(ProjectPieces, ABrokenItemInALongListIsNamedAsOnePassNamesIt) {
    auto bytes = build_project_archive(capture_of(s), s.services, std::string(kTimestamp), kSmallPieces);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    Entries entries = entries_of(*bytes);
    ASSERT_EQ(entries[1].first, "properties.json");
    const std::string list = entries[1].second;
    ASSERT_GT(list.size(), std::size_t{2} << 20);  // long enough to be read in runs

    const std::size_t middle = list.find("\"type\": \"Length\"", list.size() / 2);
    ASSERT_NE(middle, std::string::npos);
    struct Case {
        std::string name;
        std::string from, to;
    } cases[] = {
        {"a member of the wrong type", "\"type\": \"Length\"", "\"type\": 5"},
        {"a missing member", "\"type\": \"Length\",", ""},
        {"broken JSON", "\"type\": \"Length\"", "\"type\" \"Length\""},
        {"an item cut short", "\"type\": \"Length\"", "\"type\": \"Length\"\n    },\n    {"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string broken = list;
        broken.replace(middle, c.from.size(), c.to);
        auto one_pass = deserialize_property_list(broken);
        ASSERT_FALSE(one_pass.ok());
        Entries changed = entries;
        changed[1].second = broken;
        auto writer = project_archive::ArchiveWriter::create(kSmallPieces);
        for (auto& [name, text] : changed) ASSERT_TRUE(writer->add(name, text).ok());
        auto archive = writer->finish();
        ASSERT_TRUE(archive.ok()) << archive.error();
        auto read = read_project_bytes(*archive, s.services);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error(), "Erro ao processar 'properties.json': " + one_pass.error().to_string());
    }
}

// Written by the single-stream writer (every part filled); every entry must read as it did
// and come out the same when saved again.
TEST(ProjectFixtures, AProjectWrittenBeforePiecesOpensAndSavesTheSameTexts) {
    const fs::path fixture = fs::path(DELVA_SOURCE_DIR) / "tests/fixtures/projects/every_part_single_stream.delva";
    AppState s;
    auto read = read_project_archive(fixture, s.services);
    ASSERT_TRUE(read.ok()) << read.error();
    const std::string created = read->manifest.created_at;
    EXPECT_EQ(read->properties.size(), 4u);
    ASSERT_TRUE(read->new_attribute_file);
    {
        auto m = s.begin_mutation();
        install_project(s, m, std::move(read).value(), fixture.string());
    }
    auto again = build_project_archive(capture_of(s), s.services, created);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(entries_of(test::slurp(fixture)), entries_of(*again));
}

}  // namespace
}  // namespace delva

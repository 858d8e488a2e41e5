/*
 * Checks that ZIP archives are written in a fixed form and read back by entry name, and that
 * damaged, oversized or ambiguous ones are refused. Sound archives mostly come from ArchiveWriter,
 * while test::make_zip supplies headers and contents with chosen defects. A reader first opens the
 * archive as a whole, then hands out entries either as one text or in parts through a sink. It
 * keeps a running total and a parse budget across its reads, so the order of reads matters in the
 * limit tests. Failures come back as results, and their Portuguese messages are compared by prefix
 * or in full.
 */
#include "state/project_archive.hpp"

#include <gtest/gtest.h>

#include "state/temp_folder.hpp"
#include "util/work_queue.hpp"
#include "state/zip_bytes.hpp"

namespace delva {
namespace {

using project_archive::ArchiveReader;
using project_archive::ArchiveWriter;
using project_archive::ReadLimits;

// Runs the writer's whole sequence of create, add and finish, keeping the given order of entries.
// If finish fails, the test is marked failed and an empty string is returned.
std::string build(const std::vector<std::pair<std::string, std::string>>& entries) {
    auto w = ArchiveWriter::create();
    EXPECT_TRUE(w.ok());
    for (auto& [name, text] : entries) EXPECT_TRUE(w->add(name, text).ok());
    auto bytes = w->finish();
    EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : bytes.error());
    return bytes.ok() ? *bytes : std::string();
}

// The writer fault is set through a free function and would carry over into later tests. Clearing
// it in a destructor also covers an ASSERT that leaves the test early.
struct WriterFaultReset {
    ~WriterFaultReset() { project_archive::testing::fail_writer_after_entries(std::nullopt); }
};

TEST(ArchiveWriter, WritesEveryEntryDeflatedDatedFirstOfJanuary1980InOrder) {
    // Twenty thousand equal characters shrink to almost nothing, so the size check below can tell
    // real compression from a mere method number in the header.
    const std::string big(20000, 'x');
    std::string z = build({{"manifest.json", "{\n  \"a\": 1\n}"}, {"b.json", "[]"}, {"c.json", big}});
    auto entries = test::list_zip(z);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "manifest.json");
    EXPECT_EQ(entries[1].name, "b.json");
    EXPECT_EQ(entries[2].name, "c.json");
    for (auto& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.method, 8);           // Deflate, even for a two-byte entry
        EXPECT_EQ(e.flags & 1, 0);        // not encrypted
        EXPECT_EQ((e.flags >> 1) & 3, 0); // the "normal" Deflate option: levels 3 to 7
        EXPECT_EQ(e.dos_time, 0);
        // A DOS date packs years since 1980, month and day as year << 9 | month << 5 | day, so 0
        // << 9 | 1 << 5 | 1 gives 0x21. With a fixed date the headers do not depend on the clock.
        EXPECT_EQ(e.dos_date, 0x21);      // 1980-01-01
        EXPECT_EQ(e.local_extra_length, 0);  // no extra time stamps beside the DOS date
    }
    EXPECT_LT(entries[2].compressed.size(), 200u);
    // The CRC in a ZIP header covers the text before compression, so it is compared with that of
    // the plain two bytes.
    EXPECT_EQ(entries[1].crc, test::crc32_of("[]"));
}

TEST(ArchiveWriter, TheTestSeamRefusesEntriesAfterTheGivenCount) {
    WriterFaultReset reset;
    // With a count of 2 the first two adds pass and the third is refused, naming its own entry.
    project_archive::testing::fail_writer_after_entries(2);
    auto w = ArchiveWriter::create();
    ASSERT_TRUE(w.ok());
    EXPECT_TRUE(w->add("a", "1").ok());
    EXPECT_TRUE(w->add("b", "2").ok());
    auto third = w->add("c.json", "3");
    ASSERT_FALSE(third.ok());
    // Searching backwards from position 0 can only match at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(third.error().rfind("Erro ZIP (c.json): ", 0), 0u) << third.error();
}

TEST(ArchiveReader, ReadsBackWhatWasWrittenWithExactNames) {
    std::string z = build({{"manifest.json", "{}"}, {"Émoji ✓.json", "\"çã\""}, {"empty", ""}});
    auto r = ArchiveReader::open_bytes(z);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->has("manifest.json"));
    // Lookup is exact: a different capital letter is a different entry.
    EXPECT_FALSE(r->has("Manifest.json"));
    EXPECT_EQ(*r->read_text("Émoji ✓.json"), "\"çã\"");
    EXPECT_EQ(*r->read_text("empty"), "");
    EXPECT_EQ(r->entry_names(), (std::vector<std::string>{"manifest.json", "Émoji ✓.json", "empty"}));
}

// Entries are handed over in parts as they inflate, pieces in parallel: the parts laid end to
// end are the text, a sequence cut by a piece's end is checked whole, and a byte that is no
// UTF-8 in any piece fails as it fails in one stream.
TEST(ArchiveReader, EntriesComeInPartsThatMakeTheTextWhateverPiecesCutThrough) {
    // Joins the parts again and counts the calls. A reader may start an entry over, so begin has
    // to drop the text collected so far, or it would appear twice.
    struct Collect final : project_archive::PartSink {
        void begin(std::optional<std::uint64_t>) override {
            text.clear();
            ++begins;
        }
        void part(std::string& t) override {
            text += t;
            ++parts;
        }
        std::string text;
        int begins = 0, parts = 0;
    };
    // One unit is 11 bytes long. Since 997 leaves 7 over when divided by 11, each cut falls 7
    // bytes further into the unit, and after 11 cuts every offset has been hit, including those
    // inside a sequence.
    std::string wide;  // sequences of two, three and four bytes, cut anywhere by 997-byte pieces
    while (wide.size() < 300000) wide += "a\xc3\xa7\xe2\x82\xac\xf0\x9f\x98\x80z";
    // The first two sizes split the text of about 300000 bytes into some 301 pieces; the last, 1
    // MiB, holds it in a single one.
    for (std::size_t piece : {std::size_t{997}, std::size_t{1000}, std::size_t{1} << 20}) {
        SCOPED_TRACE(piece);
        auto w = ArchiveWriter::create({.workers = 3, .piece_bytes = piece});
        ASSERT_TRUE(w.ok());
        ASSERT_TRUE(w->add("wide.json", wide).ok());
        std::string broken = wide;
        // The byte 0xff occurs nowhere in valid UTF-8, so this entry must be refused however it is
        // cut.
        broken[broken.size() / 2 + 1] = '\xff';
        ASSERT_TRUE(w->add("broken.json", broken).ok());
        auto bytes = w->finish();
        ASSERT_TRUE(bytes.ok());
        auto r = ArchiveReader::open_bytes(*bytes);
        ASSERT_TRUE(r.ok());
        WorkQueue queue(3);
        Collect sink;
        // The counter is shared by all readers, so it is reset for each piece size.
        project_archive::testing::reset_entries_read_in_pieces();
        ASSERT_TRUE(r->read_parts("wide.json", sink, queue).ok());
        EXPECT_TRUE(sink.text == wide);
        EXPECT_EQ(sink.begins, 1);  // no piece had to be read again in one stream
        // Only a text longer than one piece is read in pieces, so the 1 MiB round expects 0.
        EXPECT_EQ(project_archive::testing::entries_read_in_pieces(), piece < wide.size() ? 1u : 0u);
        if (piece < wide.size()) EXPECT_GT(sink.parts, 100);
        Status refused = r->read_parts("broken.json", sink, queue);
        ASSERT_FALSE(refused.ok());
        // The message is the same for each piece size, so a user cannot tell which way the entry
        // was read.
        EXPECT_EQ(refused.error(), "Erro ao ler 'broken.json': o conteúdo não é texto UTF-8 válido");
    }
}

// An entry read again (in one pass, after its parts) counts once towards the total.
TEST(ArchiveReader, AnEntryReadTwiceCountsOnceTowardsTheTotal) {
    const std::string text(300000, 'x');
    std::string z = build({{"a.json", text}, {"b.json", text}});
    ReadLimits limits;
    // Leaves room for 600010 bytes. Two reads of a.json and one of b.json would come to 900000 if
    // repeats counted, so the last read passes only when they do not.
    limits.total = 2 * text.size() + 10;
    auto r = ArchiveReader::open_bytes(z, limits);
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r->read_text("a.json").ok());
    ASSERT_TRUE(r->read_text("a.json").ok());
    EXPECT_TRUE(r->read_text("b.json").ok());
    // Now 599990 bytes are allowed: a.json leaves 299990, which is 10 too few for b.json.
    limits.total = 2 * text.size() - 10;
    auto tight = ArchiveReader::open_bytes(z, limits);
    ASSERT_TRUE(tight.ok());
    ASSERT_TRUE(tight->read_text("a.json").ok());
    auto refused = tight->read_text("b.json");
    ASSERT_FALSE(refused.ok());
    // The text for the total names the limit as configured, not the bytes left, so the 10 given
    // here does not show in the message.
    const project_archive::EntryBound total{10, project_archive::EntryBound::Limit::Total};
    EXPECT_EQ(refused.error(), "Erro ao ler 'b.json': " + project_archive::bound_exceeded_text(limits, total));
}

// The parse budget starts at its allowance and grows by the ratio for each byte an entry hands
// over, whole or in parts, once per entry however often it is read.
TEST(ArchiveReader, TheParseBudgetGrowsWithWhatTheEntriesInflateToOnce) {
    const std::string text(300000, 'x');
    ReadLimits limits;
    limits.parse_ratio = 3;
    limits.parse_free = 1000;
    auto r = ArchiveReader::open_bytes(build({{"a.json", text}, {"b.json", "{}"}}), limits);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->parse_budget().limit(), 1000u);
    ASSERT_TRUE(r->read_text("a.json").ok());
    // The allowance of 1000 plus 3 times 300000 gives 901000.
    EXPECT_EQ(r->parse_budget().limit(), 1000u + 3 * text.size());
    // Throws the parts away, since only the effect on the budget matters here.
    struct Parts final : project_archive::PartSink {
        void begin(std::optional<std::uint64_t>) override {}
        void part(std::string&) override {}
    } sink;
    WorkQueue queue(2);
    ASSERT_TRUE(r->read_parts("a.json", sink, queue).ok());
    ASSERT_TRUE(r->read_text("b.json").ok());
    // Reading a.json again in parts adds nothing, and b.json adds 3 times its 2 bytes, so the
    // limit ends at 901006.
    EXPECT_EQ(r->parse_budget().limit(), 1000u + 3 * (text.size() + 2));
}

TEST(ArchiveReader, EntryFailuresNameTheEntryInSingleQuotes) {
    // Bit 0 of the flags marks an entry as encrypted.
    std::string enc = test::make_zip({{.name = "locked.json", .data = "{}", .flags = 1}});
    // Method 12 is bzip2 in the ZIP format. Like the encrypted entry, this one is refused before
    // any data is read, hence the same message as for a missing name.
    std::string bzip = test::make_zip({{.name = "b.json", .data = "{}", .method_override = 12}});
    // A wrong checksum shows only once the data is read, so the stored and the deflated variant
    // both give the read error.
    std::string crc = test::make_zip({{.name = "c.json", .data = "{\"a\":1}", .corrupt_crc = true}});
    std::string crc_deflated =
        test::make_zip({{.name = "d.json", .data = "{\"a\":1}", .deflate = true, .corrupt_crc = true}});
    // The single byte 0xe7 is ç in Latin-1, but in UTF-8 it opens a sequence of three bytes, which
    // the closing quote breaks off.
    std::string latin1 = test::make_zip({{.name = "l.json", .data = "\"\xe7\""}});

    struct Case {
        std::string archive, entry, prefix;
    } cases[] = {
        {enc, "locked.json", "Ficheiro 'locked.json' não encontrado no ZIP: "},
        {bzip, "b.json", "Ficheiro 'b.json' não encontrado no ZIP: "},
        {crc, "c.json", "Erro ao ler 'c.json': "},
        {crc_deflated, "d.json", "Erro ao ler 'd.json': "},
        {latin1, "l.json", "Erro ao ler 'l.json': "},
        {latin1, "missing.json", "Ficheiro 'missing.json' não encontrado no ZIP: "},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.entry);
        auto r = ArchiveReader::open_bytes(c.archive);
        // Opening succeeds for each of these archives: a bad entry fails only when it is asked
        // for, so the others stay readable.
        ASSERT_TRUE(r.ok()) << r.error();
        auto text = r->read_text(c.entry);
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.error().rfind(c.prefix, 0), 0u) << text.error();
        EXPECT_GT(text.error().size(), c.prefix.size()) << "the reason follows the entry";
    }
}

// The bound is the smallest of three caps, and limit names the one that decided. For 3 MiB
// compressed, 200 times gives 600 MiB, below 1 GiB, so the ratio decides; for 20 MiB it would give
// 4000 MiB, so the entry cap does. A 1000-byte entry would get only 200000 bytes, so the free 64
// MiB apply instead.
TEST(ArchiveReader, AnEntryIsBoundByTheFixedCapsAndByItsCompressedSize) {
    using Limit = project_archive::EntryBound::Limit;
    constexpr std::uint64_t MiB = 1 << 20;
    const ReadLimits limits;  // 1 GiB an entry and in all, 200 times beyond 64 MiB
    struct Case {
        const char* what;
        // In order: the compressed size the entry claims, the size of the whole archive, and the
        // bytes inflated before. A claim of 2 GiB in a 1 MiB archive counts as 1 MiB, which gives
        // 200 MiB.
        std::uint64_t compressed, archive, before;
        std::uint64_t bytes;
        Limit limit;
    } cases[] = {
        {"a small entry may inflate as Deflate allows", 1000, 2000, 0, 64 * MiB, Limit::Ratio},
        {"a large one 200 times its size", 3 * MiB, 3 * MiB, 0, 600 * MiB, Limit::Ratio},
        {"at most 1 GiB", 20 * MiB, 20 * MiB, 0, 1024 * MiB, Limit::Entry},
        {"at most what is left of 1 GiB", 20 * MiB, 40 * MiB, 768 * MiB, 256 * MiB, Limit::Total},
        {"nothing is left", 20 * MiB, 40 * MiB, 5000 * MiB, 0, Limit::Total},
        {"a claim beyond the archive counts as the archive", 1u << 31, 1 * MiB, 0, 200 * MiB, Limit::Ratio},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // With 5000 MiB already inflated, more than the total allows, the rest must come out as 0;
        // a plain unsigned subtraction would wrap round to a huge bound.
        auto b = project_archive::entry_bound(limits, c.compressed, c.archive, c.before);
        EXPECT_EQ(b.bytes, c.bytes);
        EXPECT_EQ(b.limit, c.limit);
    }
}

TEST(ArchiveReader, InflationStopsAtTheLimitsAndAtTheDeclaredSize) {
    const std::string data(5000, 'a');
    auto writer = ArchiveWriter::create();
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE(writer->add("a", data).ok());
    const std::string deflated = writer->finish().value();  // about 200 times smaller
    // By the figure above, the deflated entry takes about 25 bytes. A ratio of 10 then allows
    // about 250, far below the 5000 it inflates to, while 1000 allows 25000. The free allowance is
    // lowered to 100 in both cases, as the default would let so small an entry through. The last
    // case shows that a limit may be reached exactly.
    struct Case {
        const char* what;
        std::string archive;
        ReadLimits limits;
        std::string message;  // empty: reads
    } cases[] = {
        {"declares 10 bytes, inflates to 5000",
         test::make_zip({{.name = "a", .data = data, .deflate = true, .declared_size = 10}}), {},
         "Erro ao ler 'a': a entrada descomprime para mais do que os 10 bytes que declara"},
        {"declares more than an entry may hold", test::make_zip({{.name = "a", .data = data, .deflate = true}}),
         ReadLimits{.per_entry = 1000, .total = 100000}, "Erro ao ler 'a': a entrada excede o limite de 1000 bytes"},
        {"declares more than its ratio allows", deflated, ReadLimits{.ratio_free = 100, .max_ratio = 10},
         "Erro ao ler 'a': a entrada descomprime para mais de 10 vezes o seu tamanho comprimido"},
        {"within its ratio", deflated, ReadLimits{.ratio_free = 100, .max_ratio = 1000}, ""},
        {"at the limits exactly", test::make_zip({{.name = "a", .data = data, .deflate = true}}),
         ReadLimits{.per_entry = 5000, .total = 5000}, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = ArchiveReader::open_bytes(c.archive, c.limits);
        // The limits given here are not applied to the entries on opening; they take effect when
        // an entry is read.
        ASSERT_TRUE(r.ok());
        auto t = r->read_text("a");
        if (c.message.empty()) {
            ASSERT_TRUE(t.ok()) << t.error();
            EXPECT_EQ(*t, data);
        } else {
            ASSERT_FALSE(t.ok());
            EXPECT_EQ(t.error(), c.message);
        }
    }

    // Each entry of 600 bytes is within the 1000 allowed for one, but reading x leaves only 400 of
    // the total, so y is refused for the total and not for its own size.
    std::string two = test::make_zip({{.name = "x", .data = std::string(600, 'x'), .deflate = true},
                                      {.name = "y", .data = std::string(600, 'y'), .deflate = true}});
    auto both = ArchiveReader::open_bytes(two, ReadLimits{.per_entry = 1000, .total = 1000});
    ASSERT_TRUE(both.ok());
    EXPECT_TRUE(both->read_text("x").ok());
    EXPECT_EQ(both->read_text("y").error(),
              "Erro ao ler 'y': o arquivo descomprime para mais do que o limite total de 1000 bytes");
    // The limit of an archive's entries together, as a user reads it.
    const ReadLimits limits;
    // With 1000 MiB inflated before, 24 MiB are left, less than the entry and ratio caps allow, so
    // the total decides. The message still gives the full 1 GiB.
    EXPECT_EQ(project_archive::bound_exceeded_text(limits, project_archive::entry_bound(limits, 20 << 20, 40 << 20, 1000 << 20)),
              "o arquivo descomprime para mais do que o limite total de 1 GiB");
}

// An archive is read by name: with two entries of one name, what the project holds would be
// whichever one the reader happens to find.
TEST(ArchiveReader, TwoEntriesOfOneNameAreRefusedOnOpening) {
    // Another entry lies between the two of one name, so comparing neighbours alone would not find
    // the repeat.
    const std::string twice = test::make_zip({{.name = "properties.json", .data = "[]"},
                                              {.name = "manifest.json", .data = "{}"},
                                              {.name = "properties.json", .data = "[1]"}});
    auto r = ArchiveReader::open_bytes(twice);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Erro ao ler ZIP: o arquivo tem mais de uma entrada com o nome 'properties.json'");
    // Names differing in case are two names.
    EXPECT_TRUE(ArchiveReader::open_bytes(test::make_zip({{.name = "a", .data = "1"}, {.name = "A", .data = "2"}})).ok());
}

TEST(ArchiveReader, OpenFailures) {
    test::TempFolder dir;
    auto missing = ArchiveReader::open(dir / "nope.delva");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().rfind("Erro ao abrir ficheiro: ", 0), 0u) << missing.error();

    // Both files can be opened and read, so they fail one step later than the missing one, with
    // the ZIP prefix instead of the file prefix.
    test::spit(dir / "text.delva", "this is not a zip archive at all");
    test::spit(dir / "empty.delva", "");
    for (const char* name : {"text.delva", "empty.delva"}) {
        auto r = ArchiveReader::open(dir / name);
        ASSERT_FALSE(r.ok()) << name;
        EXPECT_EQ(r.error().rfind("Erro ao ler ZIP: ", 0), 0u) << r.error();
    }
    // Neither a device nor a file larger than the limit is read into memory.
    auto device = ArchiveReader::open("/dev/zero");
    // Reading /dev/zero never reaches an end, so it has to be refused by its kind before any read.
    ASSERT_FALSE(device.ok());
    EXPECT_EQ(device.error(), "Erro ao abrir ficheiro: não é um ficheiro comum");
    // The same 32-byte text gave a ZIP error above. With a limit of 10 it fails as a file, which
    // shows that the size is checked before the content is parsed.
    auto large = ArchiveReader::open(dir / "text.delva", ReadLimits{.file = 10});
    ASSERT_FALSE(large.ok());
    EXPECT_EQ(large.error().rfind("Erro ao abrir ficheiro: ", 0), 0u) << large.error();

    // A folder exists and has a path, yet it is refused in the file step too, before any ZIP
    // parsing.
    auto folder = ArchiveReader::open(dir.path());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().rfind("Erro ao abrir ficheiro: ", 0), 0u) << folder.error();
}

}  // namespace
}  // namespace delva

#pragma once

// The ZIP layer of project files: writing JSON entries the way every project is written
// (Deflate at level 6, the DOS date of 1 January 1980, no encryption) and reading them back
// with every failure named after its entry.
//
// Reading is bounded before and while it runs (entry_bound): an entry may not inflate past
// 1 GiB, an archive past 1 GiB in total, nor an entry past the size it declares; and beyond its
// first 64 MiB an entry may not inflate to more than 200 times its compressed size. Projects
// this program writes inflate about 7 times (10 for the largest attribute file, under 30 for
// the most repetitive one), so every one of them opens, while a small crafted archive is
// refused before its buffer is allocated rather than after gigabytes. What the entries cost
// once parsed is bounded too (parse_budget): the texts read from an archive are charged to a
// budget that grows with what its entries inflate to.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/json_budget.hpp"
#include "util/files.hpp"
#include "util/result.hpp"

namespace delva {
class WorkQueue;
}

namespace delva::project_archive {

struct WriteOptions {
    unsigned workers = 0;  // 0: DELVA_WORKERS or the number of cores
    // The text of an entry is compressed in pieces of this size (the last one shorter), each
    // on its own; larger pieces compress a little better, smaller ones spread better.
    std::size_t piece_bytes = std::size_t{1} << 20;
};

// Where an entry's maker puts its text, in as many parts as it likes: each part is cut into
// pieces and compressed while the maker goes on, and released once compressed.
class TextSink {
public:
    virtual ~TextSink() = default;
    virtual void write(std::string part) = 0;
    // The size of part worth handing over: about one piece.
    virtual std::size_t part_bytes() const = 0;
};

// Makes one entry's text on a worker. A failure is the reason the record could not be
// written; the archive names the entry ("Erro JSON ({}): {}").
using EntryMaker = std::function<Status(TextSink&)>;

// Collects the entries, then serialises and compresses them on the workers and lays out the
// archive. Entries keep the order they were added in.
class ArchiveWriter {
public:
    static Result<ArchiveWriter, std::string> create(WriteOptions options = {});

    ArchiveWriter(ArchiveWriter&&) noexcept;
    ArchiveWriter& operator=(ArchiveWriter&&) noexcept;
    ~ArchiveWriter();

    // "Erro ZIP ({}): {}" when the archive refuses the entry.
    Status add(std::string_view name, std::string text);
    Status add(std::string_view name, EntryMaker make);

    // The finished archive's bytes. Failures: the makers' "Erro JSON ({}): {}", "Erro escrita
    // ({}): {}" when an entry's bytes cannot be compressed, "Erro ao finalizar ZIP: {}".
    Result<std::string, std::string> finish();

    // Writes the archive into a temporary file beside `target` as it is laid out and renames
    // it over the target once complete (files::AtomicFile): a failure at any point leaves the
    // old file as it was. "Erro ao criar ficheiro: {}" when the temporary file cannot be
    // made; the failures of finish() otherwise, a write failure with the system's text. Under
    // `record` the temporary file is that record's (files::CommitRecord).
    Status finish_to_file(const std::filesystem::path& target, std::shared_ptr<files::CommitRecord> record = nullptr);

private:
    struct Impl;
    explicit ArchiveWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

struct ReadLimits {
    // Five times the largest project an office is known to make (179 MB inflated): every
    // inflated byte costs memory several times over once it is parsed.
    std::uint64_t per_entry = std::uint64_t{1} << 30;  // 1 GiB
    std::uint64_t total = std::uint64_t{1} << 30;      // 1 GiB, all entries together
    // The archive file itself. Deflate never grows data by more than a few bytes a block, so
    // an archive that holds no more than `total` is far below this; a larger file is refused
    // before it is read into memory.
    std::uint64_t file = std::uint64_t{5} << 30;  // 5 GiB
    // Up to this size an entry may inflate as much as Deflate allows (a small entry is no
    // threat, and a nearly empty list compresses well); beyond it, at most `max_ratio` times
    // its compressed size.
    std::uint64_t ratio_free = std::uint64_t{64} << 20;  // 64 MiB
    std::uint64_t max_ratio = 200;
    // What reading the entries' texts may take in memory (their value trees and the records
    // read from them, json_budget.hpp): `parse_free`, and `parse_ratio` for each byte the
    // entries inflate to. A project this program writes takes about 4 bytes for each (5 for
    // its most costly entry, the original attribute file), while a text of short values
    // takes many times more (array-form records such as ["","","",0,null,false]: about 25),
    // so that with the inflated text itself an open holds at most about 11 times what the
    // project inflates to.
    std::uint64_t parse_ratio = 9;
    std::uint64_t parse_free = std::uint64_t{16} << 20;  // 16 MiB
};

// What one entry may inflate to, and which limit sets it (for the message).
struct EntryBound {
    enum class Limit : std::uint8_t { Entry, Total, Ratio };
    std::uint64_t bytes = 0;
    Limit limit = Limit::Entry;
};

// The bound of an entry of `compressed` bytes in an archive of `archive_bytes` bytes, of which
// `inflated_before` bytes were already inflated by earlier entries. The compressed size is
// the archive's own claim, so it never counts for more than the whole archive.
EntryBound entry_bound(const ReadLimits& limits, std::uint64_t compressed, std::uint64_t archive_bytes,
                       std::uint64_t inflated_before);

// The reason an entry that would pass its bound is refused, in the user's language.
std::string bound_exceeded_text(const ReadLimits& limits, const EntryBound& bound);

// The reason the entries' texts are refused once the parse budget is spent, in the user's
// language.
std::string parse_budget_text(const ReadLimits& limits);

// Checks an entry's declared size against its bound before anything is allocated for it.
Status check_declared_size(const ReadLimits& limits, const EntryBound& bound, std::uint64_t declared);

// Checks the size inflated so far (`inflated`) against the bound and against the declared
// size, when the archive declares one: inflation stops at the first block past either.
Status check_inflated_size(const ReadLimits& limits, const EntryBound& bound, std::optional<std::uint64_t> declared,
                           std::uint64_t inflated);

// Receives an entry's text in parts, in order, while the entry is inflated.
class PartSink {
public:
    virtual ~PartSink() = default;
    // Before the first part, and again when the reading starts over (a piece that would not
    // inflate on its own is read again in one stream): the parts given before are then void.
    // `declared`: the size the entry declares, when it declares one.
    virtual void begin(std::optional<std::uint64_t> declared) = 0;
    // The sink takes what it keeps of `text` (it may move the text out); what it leaves there
    // is used again for the parts after it, so that the reading does not allocate each anew.
    virtual void part(std::string& text) = 0;
};

class ArchiveReader {
public:
    // "Erro ao abrir ficheiro: {}" when the file cannot be opened (or is no regular file, or
    // is larger than limits.file), "Erro ao ler ZIP: {}" when it is not a readable ZIP archive
    // or holds two entries of one name (which of them a reader sees would be the reader's
    // choice, not the writer's).
    static Result<ArchiveReader, std::string> open(const std::filesystem::path& path,
                                                   ReadLimits limits = {});
    // The same for an archive already in memory (the fuzz target); no file step.
    static Result<ArchiveReader, std::string> open_bytes(std::string bytes, ReadLimits limits = {});

    ArchiveReader(ArchiveReader&&) noexcept;
    ArchiveReader& operator=(ArchiveReader&&) noexcept;
    ~ArchiveReader();

    // Entry names match exactly (case matters).
    bool has(std::string_view name) const;

    // The whole entry as UTF-8 text, inflated and checked against its CRC-32.
    // "Ficheiro '{}' não encontrado no ZIP: {}" when missing or not openable (encrypted, an
    // unsupported method); "Erro ao ler '{}': {}" when reading fails, the CRC does not match,
    // a size limit is passed (declared or inflated) or the text is not UTF-8.
    Result<std::string, std::string> read_text(std::string_view name);
    // The same, its pieces inflated on `queue`'s workers.
    Result<std::string, std::string> read_text(std::string_view name, WorkQueue& queue);

    // The same entry handed to `sink` in parts of about 1 MiB as it inflates, so that it is
    // never whole in memory: its pieces are inflated ahead on `queue`'s workers (a few per
    // worker) while the sink works on the parts before them, on the same workers. The checks
    // and failures are read_text's; after a failure the parts given are void. An entry read
    // again (read_text after read_parts) counts once towards the archive's total.
    Status read_parts(std::string_view name, PartSink& sink, WorkQueue& queue);

    std::vector<std::string> entry_names() const;

    const ReadLimits& limits() const;

    // What reading the entries' texts may take (ReadLimits::parse_free and parse_ratio): it
    // grows as each entry is handed over on its first reading, so that a text parsed as it
    // inflates has the room of what inflated before it. The caller hands it to its reads.
    json::MemoryBudget& parse_budget();

private:
    struct Impl;
    explicit ArchiveReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

namespace testing {

// While set, the writer refuses every entry after the first `entries` ones, as libzip would
// refuse an entry it cannot start. std::nullopt restores normal writing. Tests only.
void fail_writer_after_entries(std::optional<std::size_t> entries);

// Called on the saving thread each time an entry's piece has been handed to the file (the
// entry's name, the count of its pieces handed so far); nullptr: none. Tests only.
using PieceHook = std::function<void(const std::string& entry, std::size_t pieces)>;
void on_piece_copied(const PieceHook* hook);

// The most pieces that waited for a worker at once during the last save.
std::size_t most_pieces_waiting();

// How many entries were read by inflating their pieces in parallel (rather than in one
// stream) since the last reset.
std::size_t entries_read_in_pieces();
void reset_entries_read_in_pieces();

}  // namespace testing

}  // namespace delva::project_archive

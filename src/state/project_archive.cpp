#include "state/project_archive.hpp"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <unordered_set>

#include <fmt/core.h>

#include "models/json.hpp"
#include "host/core/host.hpp"
#include "util/files.hpp"
#include "util/work_queue.hpp"

namespace delva::project_archive {

namespace {

// 1 January 1980 00:00:00 in DOS form: the date packs (year - 1980) << 9 | month << 5 | day.
constexpr zip_uint16_t kDosTime = 0;
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint32_t kDeflateLevel = 6;
// "Dp" (Delva pieces): an extra-field id that no registered ZIP extension uses.
constexpr zip_uint16_t kPieceTableId = 0x7044;
// Two 32-bit numbers per piece within the 65,535 bytes a field may hold; past this many pieces
// the entry is written without its table (and opened in one stream).
constexpr std::size_t kMaxTablePieces = 8000;

constexpr std::size_t kNoFault = std::numeric_limits<std::size_t>::max();
std::atomic<std::size_t> g_fail_after_entries{kNoFault};
std::atomic<const testing::PieceHook*> g_piece_copied{nullptr};
std::atomic<std::size_t> g_read_in_pieces{0};
std::atomic<std::size_t> g_most_waiting{0};

std::string error_text(zip_error_t* err) { return json::repair_utf8(zip_error_strerror(err)); }

std::string code_text(int code) {
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    std::string text = error_text(&err);
    zip_error_fini(&err);
    return text;
}

}  // namespace

// --- Writing ---------------------------------------------------------------------------------
//
// Deflate at level 6 runs at some 50 MB/s on one core, so a large project's text is cut into
// pieces that the workers compress at once, each with a fresh compressor (no history crosses
// a boundary). Every piece but the last ends with a sync flush, which closes its last block
// and pads to a whole byte; the last one ends the stream. Laid end to end the pieces are one
// ordinary Deflate stream that any reader inflates, and the entry's CRC-32 is the pieces'
// CRCs combined. libzip then lays out the archive from the compressed bytes as they are,
// the way it copies an entry from one archive into another, and writes it straight into the
// temporary file beside the target.
//
// The piece table (central directory only, under an extra-field id of this program's own)
// lets an open inflate the pieces in parallel too; a reader that does not know the id skips
// the field, as the format requires.

namespace {

constexpr int kDeflateWindowBits = -15;  // raw Deflate: the ZIP entry is the container
constexpr int kDeflateMemLevel = 8;

// One run of an entry's text and what it compressed to. The text is shared with the other
// pieces of the same part and released by each piece once compressed.
struct Piece {
    std::shared_ptr<const std::string> text;
    std::size_t offset = 0;
    std::size_t length = 0;
    bool last = false;
    std::string compressed;
    std::uint32_t crc = 0;
    std::optional<std::string> error;
};

struct PendingEntry {
    std::string name;
    EntryMaker make;
    // A deque keeps the pieces' addresses while the maker adds more.
    std::deque<Piece> pieces;
    std::optional<std::string> error;  // the first failure, already in its message
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;
    std::uint32_t crc = 0;
    // Reading position while libzip copies the entry.
    std::size_t read_piece = 0;
    std::size_t read_offset = 0;
    zip_error_t zip_error;
};

void compress_piece(Piece& p, const std::string& entry) {
    const std::string_view in(p.text->data() + p.offset, p.length);
    p.crc = static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(in.data()), static_cast<uInt>(in.size())));
    z_stream z{};
    if (::deflateInit2(&z, static_cast<int>(kDeflateLevel), Z_DEFLATED, kDeflateWindowBits, kDeflateMemLevel,
                       Z_DEFAULT_STRATEGY) != Z_OK) {
        p.error = fmt::format("Erro escrita ({}): {}", entry, "não foi possível iniciar a compressão");
        return;
    }
    // Room for the worst case plus the flush's marker, so one call normally does it all.
    p.compressed.resize(::deflateBound(&z, static_cast<uLong>(in.size())) + 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    const int flush = p.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(p.compressed.data() + z.total_out);
        z.avail_out = static_cast<uInt>(p.compressed.size() - z.total_out);
        const int rc = ::deflate(&z, flush);
        if (rc == Z_STREAM_END || (rc == Z_OK && !p.last && z.avail_in == 0 && z.avail_out > 0)) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            p.error = fmt::format("Erro escrita ({}): {}", entry, z.msg ? z.msg : "falha da compressão");
            ::deflateEnd(&z);
            return;
        }
        p.compressed.resize(p.compressed.size() * 2);
    }
    p.compressed.resize(z.total_out);
    p.compressed.shrink_to_fit();
    ::deflateEnd(&z);
    p.text.reset();
}

// The pieces waiting for a worker, shared by every entry of one save. A maker writes text
// faster than Deflate compresses it, so past `limit` waiting pieces the maker compresses its
// own next piece before it goes on: the text in memory stays a few pieces per worker instead
// of growing to the whole project while the makers hold the workers.
struct PieceBacklog {
    std::atomic<std::size_t> waiting{0};
    std::size_t limit = 1;
};

// Cuts the parts a maker writes into pieces and queues each for compression. The newest
// piece is held back until the next part or the end of the entry says whether it is last.
class PieceSink final : public TextSink {
public:
    PieceSink(PendingEntry& entry, WorkQueue& queue, PieceBacklog& backlog, std::size_t piece_bytes)
        : entry_(entry), queue_(queue), backlog_(backlog), piece_bytes_(std::max<std::size_t>(piece_bytes, 1)) {}

    void write(std::string part) override {
        if (part.empty()) return;
        auto text = std::make_shared<const std::string>(std::move(part));
        for (std::size_t at = 0; at < text->size(); at += piece_bytes_) {
            release_held(false);
            held_.emplace();
            held_->text = text;
            held_->offset = at;
            held_->length = std::min(piece_bytes_, text->size() - at);
        }
    }

    std::size_t part_bytes() const override { return piece_bytes_; }

    // After the maker: the held piece is the last; an empty entry is one empty piece.
    void finish() {
        if (!held_) {
            held_.emplace();
            held_->text = std::make_shared<const std::string>();
        }
        release_held(true);
    }

private:
    void release_held(bool last) {
        if (!held_) return;
        held_->last = last;
        Piece& p = entry_.pieces.emplace_back(std::move(*held_));
        held_.reset();
        auto compress = [&p, &name = entry_.name] {
            try {
                compress_piece(p, name);
            } catch (const std::exception& e) {
                p.error = fmt::format("Erro escrita ({}): {}", name, e.what());
            }
        };
        if (backlog_.waiting.load() >= backlog_.limit) {
            compress();
            return;
        }
        const std::size_t waiting = backlog_.waiting.fetch_add(1) + 1;
        for (std::size_t most = g_most_waiting.load(); waiting > most && !g_most_waiting.compare_exchange_weak(most, waiting);) {
        }
        queue_.push([compress, &backlog = backlog_] {
            backlog.waiting.fetch_sub(1);
            compress();
        });
    }

    PendingEntry& entry_;
    WorkQueue& queue_;
    PieceBacklog& backlog_;
    const std::size_t piece_bytes_;
    std::optional<Piece> held_;
};

// A whole text given to add() is one part.
EntryMaker maker_of(std::string text) {
    auto shared = std::make_shared<std::string>(std::move(text));
    return [shared](TextSink& sink) -> Status {
        sink.write(std::move(*shared));
        return {};
    };
}

void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::uint32_t get_u32(const zip_uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// Version 1: one byte 1, then per piece its text's length and its compressed length, each a
// little-endian 32-bit number. None for a single piece (nothing to split).
std::optional<std::string> piece_table(const PendingEntry& e) {
    if (e.pieces.size() < 2 || e.pieces.size() > kMaxTablePieces) return std::nullopt;
    std::string out(1, '\x01');
    for (const Piece& p : e.pieces) {
        if (p.length > 0xffffffffu || p.compressed.size() > 0xffffffffu) return std::nullopt;
        put_u32(out, static_cast<std::uint32_t>(p.length));
        put_u32(out, static_cast<std::uint32_t>(p.compressed.size()));
    }
    return out;
}

// libzip reads an entry's bytes through this source: already Deflate, with the sizes and the
// CRC it would otherwise compute itself. Each piece is let go once copied.
zip_int64_t entry_source(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto& e = *static_cast<PendingEntry*>(state);
    switch (cmd) {
        case ZIP_SOURCE_OPEN:
            e.read_piece = 0;
            e.read_offset = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            auto* out = static_cast<char*>(data);
            zip_uint64_t done = 0;
            while (done < len && e.read_piece < e.pieces.size()) {
                std::string& c = e.pieces[e.read_piece].compressed;
                const std::size_t n = std::min<std::size_t>(c.size() - e.read_offset, len - done);
                std::memcpy(out + done, c.data() + e.read_offset, n);
                done += n;
                e.read_offset += n;
                if (e.read_offset == c.size()) {
                    std::string().swap(c);
                    ++e.read_piece;
                    e.read_offset = 0;
                    if (auto hook = g_piece_copied.load()) (*hook)(e.name, e.read_piece);
                }
            }
            return static_cast<zip_int64_t>(done);
        }
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &e.zip_error);
            if (!st) return -1;
            zip_stat_init(st);
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                        ZIP_STAT_ENCRYPTION_METHOD;
            st->size = e.size;
            st->comp_size = e.compressed_size;
            st->comp_method = ZIP_CM_DEFLATE;
            st->encryption_method = ZIP_EM_NONE;
            st->crc = e.crc;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&e.zip_error, data, len);
        case ZIP_SOURCE_FREE: return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                  ZIP_SOURCE_SUPPORTS, -1);
        default: zip_error_set(&e.zip_error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

// The archive's own bytes go to the temporary file as libzip writes them (it goes back only
// to complete each local header). A write failure is kept with the system's text.
struct FileSink {
    files::AtomicFile* file = nullptr;
    std::uint64_t position = 0;
    std::uint64_t end = 0;
    std::optional<std::string> failure;
    zip_error_t zip_error;
};

zip_int64_t file_sink(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto& f = *static_cast<FileSink*>(state);
    auto failed = [&](const files::WriteFailure& w) -> zip_int64_t {
        f.failure = w.message;
        zip_error_set(&f.zip_error, ZIP_ER_WRITE, 0);
        return -1;
    };
    switch (cmd) {
        case ZIP_SOURCE_STAT: {
            // What is there now is no archive: the one being written starts empty.
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &f.zip_error);
            if (!st) return -1;
            zip_stat_init(st);
            st->valid = ZIP_STAT_SIZE;
            st->size = 0;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_BEGIN_WRITE:
        case ZIP_SOURCE_COMMIT_WRITE:  // the rename comes after zip_close, by the caller
        case ZIP_SOURCE_ROLLBACK_WRITE:
        case ZIP_SOURCE_REMOVE:
        case ZIP_SOURCE_FREE: return 0;
        case ZIP_SOURCE_READ: return 0;
        case ZIP_SOURCE_SEEK: return 0;
        case ZIP_SOURCE_TELL: return 0;
        case ZIP_SOURCE_WRITE: {
            if (auto w = f.file->write(std::string_view(static_cast<const char*>(data), len)); !w.ok()) {
                return failed(w.error());
            }
            f.position += len;
            f.end = std::max(f.end, f.position);
            return static_cast<zip_int64_t>(len);
        }
        case ZIP_SOURCE_SEEK_WRITE: {
            auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &f.zip_error);
            if (!args) return -1;
            const zip_int64_t base = args->whence == SEEK_SET   ? 0
                                     : args->whence == SEEK_CUR ? static_cast<zip_int64_t>(f.position)
                                                                : static_cast<zip_int64_t>(f.end);
            const zip_int64_t to = base + args->offset;
            if (to < 0) {
                zip_error_set(&f.zip_error, ZIP_ER_INVAL, 0);
                return -1;
            }
            if (auto w = f.file->seek(static_cast<std::uint64_t>(to)); !w.ok()) return failed(w.error());
            f.position = static_cast<std::uint64_t>(to);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(f.position);
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&f.zip_error, data, len);
        case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_WRITABLE;
        default: zip_error_set(&f.zip_error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

}  // namespace

struct ArchiveWriter::Impl {
    WriteOptions options;
    std::deque<PendingEntry> entries;

    // Serialises and compresses every entry on the workers; the first failure in entry order.
    Status compress_all() {
        const unsigned workers = options.workers ? options.workers : host::default_worker_count();
        PieceBacklog backlog;
        g_most_waiting.store(0);
        backlog.limit = 2 * std::max(workers, 1u);
        {
            WorkQueue queue(workers);
            for (PendingEntry& e : entries) {
                queue.push([&e, &queue, &backlog, this] {
                    PieceSink sink(e, queue, backlog, options.piece_bytes);
                    try {
                        Status made = e.make(sink);
                        if (!made.ok()) e.error = fmt::format("Erro JSON ({}): {}", e.name, made.error());
                    } catch (const std::exception& ex) {
                        e.error = fmt::format("Erro JSON ({}): {}", e.name, ex.what());
                    }
                    e.make = nullptr;  // what the maker captured (the state's parts) goes now
                    if (!e.error) sink.finish();
                });
            }
            queue.wait();
        }
        for (PendingEntry& e : entries) {
            if (e.error) return fail(*e.error);
            e.crc = 0;
            for (const Piece& p : e.pieces) {
                if (p.error) return fail(*p.error);
                e.crc = static_cast<std::uint32_t>(::crc32_combine(e.crc, p.crc, static_cast<z_off_t>(p.length)));
                e.size += p.length;
                e.compressed_size += p.compressed.size();
            }
        }
        return {};
    }

    // Lays the compressed entries out into `archive` and closes it.
    Status lay_out(zip_t* archive, const FileSink* sink) {
        auto refused = [&](const PendingEntry& e) {
            return fail(fmt::format("Erro ZIP ({}): {}", e.name, error_text(zip_get_error(archive))));
        };
        for (PendingEntry& e : entries) {
            zip_error_init(&e.zip_error);
            zip_source_t* src = zip_source_function(archive, entry_source, &e);
            if (!src) return refused(e);
            zip_int64_t index = zip_file_add(archive, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                zip_source_free(src);
                return refused(e);
            }
            const auto i = static_cast<zip_uint64_t>(index);
            if (zip_file_set_dostime(archive, i, kDosTime, kDosDate, 0) != 0) return refused(e);
            if (auto table = piece_table(e)) {
                if (zip_file_extra_field_set(archive, i, kPieceTableId, ZIP_EXTRA_FIELD_NEW,
                                             reinterpret_cast<const zip_uint8_t*>(table->data()),
                                             static_cast<zip_uint16_t>(table->size()), ZIP_FL_CENTRAL) != 0) {
                    return refused(e);
                }
            }
        }
        if (zip_close(archive) != 0) {
            std::string text = sink && sink->failure ? *sink->failure : error_text(zip_get_error(archive));
            zip_discard(archive);
            return fail(fmt::format("Erro ao finalizar ZIP: {}", text));
        }
        return {};
    }
};

ArchiveWriter::ArchiveWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ArchiveWriter::ArchiveWriter(ArchiveWriter&&) noexcept = default;
ArchiveWriter& ArchiveWriter::operator=(ArchiveWriter&&) noexcept = default;
ArchiveWriter::~ArchiveWriter() {
    if (impl_) {
        for (PendingEntry& e : impl_->entries) zip_error_fini(&e.zip_error);
    }
}

Result<ArchiveWriter, std::string> ArchiveWriter::create(WriteOptions options) {
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    return ArchiveWriter(std::move(impl));
}

Status ArchiveWriter::add(std::string_view name, std::string text) { return add(name, maker_of(std::move(text))); }

Status ArchiveWriter::add(std::string_view name, EntryMaker make) {
    Impl& w = *impl_;
    if (w.entries.size() >= g_fail_after_entries.load()) {
        return fail(fmt::format("Erro ZIP ({}): {}", name, "falha simulada do arquivo"));
    }
    PendingEntry& e = w.entries.emplace_back();
    e.name = std::string(name);
    e.make = std::move(make);
    zip_error_init(&e.zip_error);
    return {};
}

Result<std::string, std::string> ArchiveWriter::finish() {
    Impl& w = *impl_;
    DELVA_TRY_VOID(w.compress_all());

    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
    zip_t* archive = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &err) : nullptr;
    if (!archive) {
        std::string text = error_text(&err);
        zip_error_fini(&err);
        if (buffer) zip_source_free(buffer);
        return fail(fmt::format("Erro ao finalizar ZIP: {}", text));
    }
    zip_error_fini(&err);
    // The archive owns a reference; keep ours so the bytes outlive zip_close.
    zip_source_keep(buffer);
    struct Release {
        zip_source_t* s;
        ~Release() { zip_source_free(s); }
    } release{buffer};
    DELVA_TRY_VOID(w.lay_out(archive, nullptr));

    auto source_failure = [&] {
        return fail(fmt::format("Erro ao finalizar ZIP: {}", error_text(zip_source_error(buffer))));
    };
    if (zip_source_open(buffer) != 0) return source_failure();
    std::string bytes;
    if (zip_source_seek(buffer, 0, SEEK_END) != 0) {
        zip_source_close(buffer);
        return source_failure();
    }
    zip_int64_t size = zip_source_tell(buffer);
    if (size < 0 || zip_source_seek(buffer, 0, SEEK_SET) != 0) {
        zip_source_close(buffer);
        return source_failure();
    }
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        zip_int64_t n = zip_source_read(buffer, bytes.data() + got, bytes.size() - got);
        if (n <= 0) {
            zip_source_close(buffer);
            return source_failure();
        }
        got += static_cast<std::size_t>(n);
    }
    zip_source_close(buffer);
    return bytes;
}

Status ArchiveWriter::finish_to_file(const std::filesystem::path& target, std::shared_ptr<files::CommitRecord> record) {
    Impl& w = *impl_;
    auto file = files::AtomicFile::create(target, std::move(record));
    if (!file.ok()) return fail(fmt::format("Erro ao criar ficheiro: {}", file.error().message));
    DELVA_TRY_VOID(w.compress_all());

    FileSink sink;
    sink.file = &*file;
    zip_error_init(&sink.zip_error);
    struct Fini {
        zip_error_t* e;
        ~Fini() { zip_error_fini(e); }
    } fini{&sink.zip_error};
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_function_create(file_sink, &sink, &err);
    zip_t* archive = src ? zip_open_from_source(src, ZIP_TRUNCATE, &err) : nullptr;
    if (!archive) {
        std::string text = error_text(&err);
        zip_error_fini(&err);
        if (src) zip_source_free(src);
        return fail(fmt::format("Erro ao criar ficheiro: {}", text));
    }
    zip_error_fini(&err);
    DELVA_TRY_VOID(w.lay_out(archive, &sink));
    if (auto committed = file->commit(); !committed.ok()) {
        return fail(fmt::format("Erro ao finalizar ZIP: {}", committed.error().message));
    }
    return {};
}

// --- Reading ---------------------------------------------------------------------------------

EntryBound entry_bound(const ReadLimits& limits, std::uint64_t compressed, std::uint64_t archive_bytes,
                       std::uint64_t inflated_before) {
    using Limit = EntryBound::Limit;
    EntryBound bound{limits.per_entry, Limit::Entry};
    const std::uint64_t total_left = limits.total > inflated_before ? limits.total - inflated_before : 0;
    if (total_left < bound.bytes) bound = {total_left, Limit::Total};
    const std::uint64_t counted = std::min(compressed, archive_bytes);
    const std::uint64_t ratio = std::max<std::uint64_t>(limits.max_ratio, 1);
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t by_ratio = counted > kMax / ratio ? kMax : counted * ratio;
    const std::uint64_t ratio_bound = std::max(by_ratio, limits.ratio_free);
    if (ratio_bound < bound.bytes) bound = {ratio_bound, Limit::Ratio};
    return bound;
}

namespace {

// "1 GiB" for a whole number of gibibytes, "64 MiB" of mebibytes, else the bytes.
std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t MiB = std::uint64_t{1} << 20, GiB = std::uint64_t{1} << 30;
    if (bytes >= GiB && bytes % GiB == 0) return fmt::format("{} GiB", bytes / GiB);
    if (bytes >= MiB && bytes % MiB == 0) return fmt::format("{} MiB", bytes / MiB);
    return fmt::format("{} bytes", bytes);
}

}  // namespace

std::string parse_budget_text(const ReadLimits& limits) {
    return fmt::format("lido, o arquivo ocuparia em memória mais de {} vezes o seu tamanho descomprimido",
                       limits.parse_ratio);
}

std::string bound_exceeded_text(const ReadLimits& limits, const EntryBound& bound) {
    switch (bound.limit) {
        case EntryBound::Limit::Entry: return fmt::format("a entrada excede o limite de {}", size_text(bound.bytes));
        case EntryBound::Limit::Total:
            return fmt::format("o arquivo descomprime para mais do que o limite total de {}", size_text(limits.total));
        case EntryBound::Limit::Ratio:
            return fmt::format("a entrada descomprime para mais de {} vezes o seu tamanho comprimido", limits.max_ratio);
    }
    return {};
}

Status check_declared_size(const ReadLimits& limits, const EntryBound& bound, std::uint64_t declared) {
    if (declared > bound.bytes) return fail(bound_exceeded_text(limits, bound));
    return {};
}

Status check_inflated_size(const ReadLimits& limits, const EntryBound& bound, std::optional<std::uint64_t> declared,
                           std::uint64_t inflated) {
    // The declared size first: it is what the entry was checked against before it was opened.
    if (declared && inflated > *declared) {
        return fail(fmt::format("a entrada descomprime para mais do que os {} bytes que declara", *declared));
    }
    if (inflated > bound.bytes) return fail(bound_exceeded_text(limits, bound));
    return {};
}

namespace {

struct PieceSpan {
    std::size_t text_offset = 0;
    std::size_t text_length = 0;
    std::size_t offset = 0;  // in the compressed bytes
    std::size_t length = 0;
    std::uint32_t crc = 0;
    bool ok = false;
};

// The entry's piece table, when it has one that fits its declared sizes.
std::optional<std::vector<PieceSpan>> piece_spans(zip_t* archive, zip_uint64_t index, const zip_stat_t& st) {
    constexpr auto needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
    if ((st.valid & needed) != needed || st.comp_method != ZIP_CM_DEFLATE) return std::nullopt;
    zip_uint16_t len = 0;
    const zip_uint8_t* field = zip_file_extra_field_get_by_id(archive, index, kPieceTableId, 0, &len, ZIP_FL_CENTRAL);
    if (!field || len < 1 + 16 || field[0] != 1 || (len - 1) % 8 != 0) return std::nullopt;
    std::vector<PieceSpan> spans((len - 1) / 8);
    std::uint64_t text = 0;
    std::uint64_t compressed = 0;
    for (std::size_t k = 0; k < spans.size(); ++k) {
        const zip_uint8_t* at = field + 1 + 8 * k;
        spans[k].text_offset = static_cast<std::size_t>(text);
        spans[k].text_length = get_u32(at);
        spans[k].offset = static_cast<std::size_t>(compressed);
        spans[k].length = get_u32(at + 4);
        text += spans[k].text_length;
        compressed += spans[k].length;
    }
    if (text != st.size || compressed != st.comp_size) return std::nullopt;
    return spans;
}

// Inflates one piece on its own into `text` (sized to the piece's text). A piece other than
// the last must end on a block boundary at a whole byte, before the final block, or the
// pieces would not read as one stream does.
bool inflate_piece(std::string_view compressed, std::string& text, bool last) {
    z_stream z{};
    if (::inflateInit2(&z, kDeflateWindowBits) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = static_cast<uInt>(compressed.size());
    z.next_out = reinterpret_cast<Bytef*>(text.data());
    z.avail_out = static_cast<uInt>(text.size());
    int rc = Z_OK;
    while (rc == Z_OK && z.avail_in > 0) {
        rc = ::inflate(&z, last ? Z_NO_FLUSH : Z_BLOCK);
        if (rc == Z_BUF_ERROR && z.avail_out == 0) break;  // more output than declared
    }
    const bool boundary = (z.data_type & 128) != 0 && (z.data_type & 64) == 0 && (z.data_type & 7) == 0;
    const bool ok = z.avail_in == 0 && z.avail_out == 0 && (last ? rc == Z_STREAM_END : (rc == Z_OK && boundary));
    ::inflateEnd(&z);
    return ok;
}

// Where a run of text may be cut so that no UTF-8 sequence is split: before a sequence at its
// end that the run does not complete, else at its end. Bytes that are no UTF-8 stay in the run
// (its check finds them).
std::size_t utf8_cut(std::string_view text) {
    const std::size_t size = text.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto c = static_cast<unsigned char>(text[size - back]);
        if ((c & 0xc0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
        return length > back ? size - back : size;
    }
    return size;
}

// The continuation bytes (at most three) a piece starts with: the end of a sequence that the
// piece before began.
std::size_t utf8_head(std::string_view text) {
    std::size_t n = 0;
    while (n < 3 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80) ++n;
    return n;
}

// One piece of an entry read in parallel: its compressed bytes, then its text and checks.
struct InflatedPiece {
    std::string compressed;
    std::string text;
    bool last = false;
    bool ok = false;
    std::uint32_t crc = 0;
    // The text but its first `head` and its last bytes from `tail` on holds whole, valid
    // UTF-8 sequences; the ends are checked against the neighbouring pieces' in order.
    std::size_t head = 0;
    std::size_t tail = 0;
    bool middle_valid = false;
    std::atomic<bool> done{false};

    void inflate() {
        ok = inflate_piece(compressed, text, last);
        if (ok) {
            crc = static_cast<std::uint32_t>(
                ::crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
            const std::string_view t = text;
            head = utf8_head(t);
            tail = std::max(head, utf8_cut(t));
            middle_valid = json::is_valid_utf8(t.substr(head, tail - head));
        }
        done.store(true);
    }
};

// The entry's pieces inflated on the workers, a few per worker ahead of the one handed to the
// sink, each checked as it is handed over (its inflation, its UTF-8 with its neighbours') and
// the whole against the CRC-32 at the end. False when the entry has no usable table or
// anything fails: the caller then starts the one-stream path over, which names the fault as
// it always has.
bool stream_pieces(zip_t* archive, zip_uint64_t index, const zip_stat_t& st, PartSink& sink, WorkQueue& queue,
                   unsigned workers) {
    auto spans = piece_spans(archive, index, st);
    if (!spans) return false;
    zip_file_t* file = zip_fopen_index(archive, index, ZIP_FL_COMPRESSED);
    if (!file) return false;
    struct Close {
        zip_file_t* f;
        ~Close() { zip_fclose(f); }
    } close{file};

    const std::size_t ahead = std::max(workers, 1u) + 2;
    std::deque<InflatedPiece> pieces;  // stable addresses for the workers
    std::size_t queued = 0;           // pieces read and handed to the workers
    std::size_t given = 0;            // pieces handed to the sink
    bool read_ok = true;
    auto all_done = [&] {
        for (std::size_t k = given; k < queued; ++k) {
            if (!pieces[k - given].done.load()) return false;
        }
        return true;
    };
    auto give_up = [&] {
        queue.wait_until(all_done);  // the workers still hold some of the pieces
        return false;
    };
    std::string junction;  // the last piece's unfinished sequence, then the next one's end of it
    std::uint32_t crc = 0;
    // Buffers handed back by the sink and by inflated pieces, used again for the next pieces.
    std::vector<std::string> spare_texts;
    std::vector<std::string> spare_compressed;
    auto reuse = [](std::vector<std::string>& spare, std::size_t size) {
        std::string b;
        if (!spare.empty()) {
            b = std::move(spare.back());
            spare.pop_back();
        }
        b.resize(size);
        return b;
    };
    sink.begin(st.size);
    while (given < spans->size()) {
        while (read_ok && queued < spans->size() && queued - given < ahead) {
            const PieceSpan& span = (*spans)[queued];
            InflatedPiece& p = pieces.emplace_back();
            p.last = queued + 1 == spans->size();
            p.compressed = reuse(spare_compressed, span.length);
            std::size_t got = 0;
            while (got < span.length) {
                const zip_int64_t n = zip_fread(file, p.compressed.data() + got, span.length - got);
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            }
            if (got != span.length) {
                pieces.pop_back();
                read_ok = false;
                break;
            }
            p.text = reuse(spare_texts, span.text_length);
            queue.push([&p] { p.inflate(); });
            ++queued;
        }
        if (given == queued) return give_up();  // the compressed bytes ran short
        InflatedPiece& p = pieces.front();
        queue.wait_until([&p] { return p.done.load(); });
        if (!p.ok || !p.middle_valid) return give_up();
        const std::string_view t = p.text;
        junction.append(t.substr(0, p.head));
        if (!json::is_valid_utf8(junction)) return give_up();
        junction.assign(t.substr(p.tail));
        crc = static_cast<std::uint32_t>(::crc32_combine(crc, p.crc, static_cast<z_off_t>(p.text.size())));
        std::string text = std::move(p.text);
        if (p.compressed.capacity() > 0) spare_compressed.push_back(std::move(p.compressed));
        pieces.pop_front();
        ++given;
        sink.part(text);
        if (text.capacity() > 0) {
            text.clear();
            spare_texts.push_back(std::move(text));
        }
    }
    return junction.empty() && crc == st.crc;
}

}  // namespace

struct ArchiveReader::Impl {
    explicit Impl(ReadLimits l) : limits(l), parse_budget(l.parse_free) {}

    std::string bytes;  // the whole file; libzip reads from it in place
    zip_t* archive = nullptr;
    ReadLimits limits;
    std::uint64_t inflated = 0;  // across all entries read so far
    // The entries whose sizes are in `inflated`, with their sizes: one read again counts once.
    std::vector<std::pair<zip_uint64_t, std::uint64_t>> counted;
    unsigned workers = host::default_worker_count();
    json::MemoryBudget parse_budget;
    // The bytes of each entry the parse budget has grown for: one read again grows it once.
    std::vector<std::pair<zip_uint64_t, std::uint64_t>> granted;

    // Grows the parse budget for an entry's text handed over up to `offered` bytes.
    void grant(zip_uint64_t index, std::uint64_t offered) {
        auto it = std::find_if(granted.begin(), granted.end(), [&](const auto& g) { return g.first == index; });
        if (it == granted.end()) it = granted.insert(granted.end(), {index, 0});
        if (offered <= it->second) return;
        parse_budget.grow((offered - it->second) * limits.parse_ratio);
        it->second = offered;
    }

    std::uint64_t counted_size(zip_uint64_t index) const {
        for (const auto& [i, bytes] : counted) {
            if (i == index) return bytes;
        }
        return 0;
    }
    void count_inflated(zip_uint64_t index, std::uint64_t bytes) {
        for (const auto& c : counted) {
            if (c.first == index) return;
        }
        counted.emplace_back(index, bytes);
        inflated += bytes;
    }

    ~Impl() {
        if (archive) zip_discard(archive);
    }
};

ArchiveReader::ArchiveReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ArchiveReader::ArchiveReader(ArchiveReader&&) noexcept = default;
ArchiveReader& ArchiveReader::operator=(ArchiveReader&&) noexcept = default;
ArchiveReader::~ArchiveReader() = default;

Result<ArchiveReader, std::string> ArchiveReader::open(const std::filesystem::path& path, ReadLimits limits) {
    auto bytes = files::read_regular_file(path, limits.file);
    if (!bytes) return fail(fmt::format("Erro ao abrir ficheiro: {}", bytes.error()));
    return open_bytes(std::move(bytes).value(), limits);
}

Result<ArchiveReader, std::string> ArchiveReader::open_bytes(std::string bytes, ReadLimits limits) {
    auto impl = std::make_unique<Impl>(limits);
    impl->bytes = std::move(bytes);
    // libzip takes an empty buffer for an empty archive; an empty file is no project.
    if (impl->bytes.empty()) return fail(fmt::format("Erro ao ler ZIP: {}", code_text(ZIP_ER_NOZIP)));

    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(impl->bytes.data(), impl->bytes.size(), 0, &err);
    if (!src) {
        std::string text = error_text(&err);
        zip_error_fini(&err);
        return fail(fmt::format("Erro ao ler ZIP: {}", text));
    }
    impl->archive = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!impl->archive) {
        std::string text = error_text(&err);
        zip_error_fini(&err);
        zip_source_free(src);
        return fail(fmt::format("Erro ao ler ZIP: {}", text));
    }
    zip_error_fini(&err);
    // libzip opens such an archive and finds the first of the two by name.
    std::unordered_set<std::string_view> names;
    const zip_int64_t entries = zip_get_num_entries(impl->archive, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* name = zip_get_name(impl->archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (name && !names.insert(name).second) {
            return fail(fmt::format("Erro ao ler ZIP: o arquivo tem mais de uma entrada com o nome '{}'", name));
        }
    }
    return ArchiveReader(std::move(impl));
}

bool ArchiveReader::has(std::string_view name) const {
    return zip_name_locate(impl_->archive, std::string(name).c_str(), ZIP_FL_ENC_RAW) >= 0;
}

const ReadLimits& ArchiveReader::limits() const { return impl_->limits; }

json::MemoryBudget& ArchiveReader::parse_budget() { return impl_->parse_budget; }

std::vector<std::string> ArchiveReader::entry_names() const {
    std::vector<std::string> names;
    zip_int64_t n = zip_get_num_entries(impl_->archive, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(impl_->archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        names.emplace_back(name ? name : "");
    }
    return names;
}

namespace {

// A sink that keeps the whole text.
class WholeText final : public PartSink {
public:
    void begin(std::optional<std::uint64_t> declared) override {
        text.clear();
        // The declared size has passed the bound, so it may size the buffer; the cap keeps one
        // lying entry from reserving much more than it delivers.
        if (declared) text.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*declared, std::uint64_t{64} << 20)));
    }
    void part(std::string& t) override {
        if (text.empty()) text = std::move(t);
        else text.append(t);
    }
    std::string text;
};

constexpr std::size_t kPartBytes = std::size_t{1} << 20;

// Hands the parts on, growing the archive's parse budget by each before its reader sees it.
class GrantingSink final : public PartSink {
public:
    GrantingSink(PartSink& sink, std::function<void(std::uint64_t)> grant) : sink_(sink), grant_(std::move(grant)) {}
    void begin(std::optional<std::uint64_t> declared) override {
        offered_ = 0;
        sink_.begin(declared);
    }
    void part(std::string& text) override {
        offered_ += text.size();
        grant_(offered_);
        sink_.part(text);
    }

private:
    PartSink& sink_;
    std::function<void(std::uint64_t)> grant_;
    std::uint64_t offered_ = 0;
};

}  // namespace

Result<std::string, std::string> ArchiveReader::read_text(std::string_view name) {
    WorkQueue queue(impl_->workers);
    return read_text(name, queue);
}

Result<std::string, std::string> ArchiveReader::read_text(std::string_view name, WorkQueue& queue) {
    WholeText whole;
    DELVA_TRY_VOID(read_parts(name, whole, queue));
    return std::move(whole.text);
}

Status ArchiveReader::read_parts(std::string_view name, PartSink& given, WorkQueue& queue) {
    Impl& r = *impl_;
    const std::string entry(name);
    auto not_found = [&](const std::string& why) {
        return fail(fmt::format("Ficheiro '{}' não encontrado no ZIP: {}", entry, why));
    };
    auto read_error = [&](const std::string& why) {
        return fail(fmt::format("Erro ao ler '{}': {}", entry, why));
    };

    zip_int64_t index = zip_name_locate(r.archive, entry.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) return not_found(error_text(zip_get_error(r.archive)));
    const auto i = static_cast<zip_uint64_t>(index);

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(r.archive, i, 0, &st) != 0) return not_found(error_text(zip_get_error(r.archive)));
    GrantingSink sink(given, [&r, i](std::uint64_t offered) { r.grant(i, offered); });
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
        return not_found("entrada cifrada");
    }
    if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE) {
        return not_found(fmt::format("método de compressão {} não suportado", st.comp_method));
    }

    // An entry read before counts once: its bound is what the other entries leave.
    const EntryBound bound = entry_bound(r.limits, (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : r.bytes.size(),
                                         r.bytes.size(), r.inflated - r.counted_size(i));
    std::optional<std::uint64_t> declared;
    if (st.valid & ZIP_STAT_SIZE) {
        declared = st.size;
        if (Status ok = check_declared_size(r.limits, bound, st.size); !ok.ok()) return read_error(ok.error());
        // Past the bound check, the declared size is what the pieces must fill exactly, so
        // inflation cannot pass it.
        if (stream_pieces(r.archive, i, st, sink, queue, r.workers)) {
            g_read_in_pieces.fetch_add(1);
            r.count_inflated(i, st.size);
            return {};
        }
    }

    zip_file_t* file = zip_fopen_index(r.archive, i, 0);
    if (!file) return not_found(error_text(zip_get_error(r.archive)));

    // Handed over in parts cut between UTF-8 sequences, each checked on its own; once one
    // fails nothing more is handed over, but the entry is read to its end, so that a read
    // failure further on is the one named, as for a text checked whole.
    sink.begin(declared);
    std::string part;
    part.reserve(kPartBytes + (1 << 16));
    bool valid = true;
    std::uint64_t total = 0;
    auto hand_over = [&](bool at_end) {
        const std::size_t cut = at_end ? part.size() : utf8_cut(part);
        std::string rest = part.substr(cut);
        part.resize(cut);
        valid = valid && json::is_valid_utf8(part);
        if (valid) sink.part(part);
        part.assign(rest);
        part.reserve(kPartBytes + (1 << 16));
    };
    char buf[1 << 16];
    for (;;) {
        zip_int64_t n = zip_fread(file, buf, sizeof buf);
        if (n < 0) {
            std::string why = error_text(zip_file_get_error(file));
            zip_fclose(file);
            return read_error(why);
        }
        if (n == 0) break;
        const auto got = static_cast<std::uint64_t>(n);
        if (Status ok = check_inflated_size(r.limits, bound, declared, total + got); !ok.ok()) {
            zip_fclose(file);
            return read_error(ok.error());
        }
        total += got;
        part.append(buf, static_cast<std::size_t>(n));
        if (part.size() >= kPartBytes) hand_over(false);
    }
    if (int rc = zip_fclose(file); rc != 0) return read_error(code_text(rc));
    r.count_inflated(i, total);
    hand_over(true);
    if (!valid) return read_error("o conteúdo não é texto UTF-8 válido");
    return {};
}

namespace testing {

void fail_writer_after_entries(std::optional<std::size_t> entries) {
    g_fail_after_entries.store(entries ? *entries : kNoFault);
}

void on_piece_copied(const PieceHook* hook) { g_piece_copied.store(hook); }

std::size_t most_pieces_waiting() { return g_most_waiting.load(); }

std::size_t entries_read_in_pieces() { return g_read_in_pieces.load(); }
void reset_entries_read_in_pieces() { g_read_in_pieces.store(0); }

}  // namespace testing

}  // namespace delva::project_archive

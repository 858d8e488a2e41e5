#include "state/project_archive.hpp"

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include <fmt/core.h>

#include "models/json.hpp"
#include "util/files.hpp"

namespace delva::project_archive {

namespace {

// 1 January 1980 00:00:00 in DOS form: the date packs (year - 1980) << 9 | month << 5 | day.
constexpr zip_uint16_t kDosTime = 0;
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint32_t kDeflateLevel = 6;

constexpr std::size_t kNoFault = std::numeric_limits<std::size_t>::max();
std::atomic<std::size_t> g_fail_after_entries{kNoFault};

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

struct ArchiveWriter::Impl {
    zip_source_t* buffer = nullptr;  // the archive's bytes, kept past zip_close
    zip_t* archive = nullptr;
    // libzip compresses at zip_close, so every text must live until then; unique_ptr keeps
    // each text's address stable (a short string would move with its vector).
    std::vector<std::unique_ptr<std::string>> texts;
    std::size_t entries = 0;

    ~Impl() {
        if (archive) zip_discard(archive);
        if (buffer) zip_source_free(buffer);
    }
};

ArchiveWriter::ArchiveWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ArchiveWriter::ArchiveWriter(ArchiveWriter&&) noexcept = default;
ArchiveWriter& ArchiveWriter::operator=(ArchiveWriter&&) noexcept = default;
ArchiveWriter::~ArchiveWriter() = default;

Result<ArchiveWriter, std::string> ArchiveWriter::create() {
    auto impl = std::make_unique<Impl>();
    zip_error_t err;
    zip_error_init(&err);
    impl->buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!impl->buffer) {
        std::string text = error_text(&err);
        zip_error_fini(&err);
        return fail(fmt::format("Erro ao criar ficheiro: {}", text));
    }
    impl->archive = zip_open_from_source(impl->buffer, ZIP_TRUNCATE, &err);
    if (!impl->archive) {
        std::string text = error_text(&err);
        zip_error_fini(&err);
        return fail(fmt::format("Erro ao criar ficheiro: {}", text));
    }
    zip_error_fini(&err);
    // The archive now owns a reference; keep ours so the bytes outlive zip_close.
    zip_source_keep(impl->buffer);
    return ArchiveWriter(std::move(impl));
}

Status ArchiveWriter::add(std::string_view name, std::string text) {
    Impl& w = *impl_;
    const std::string entry(name);
    if (w.entries >= g_fail_after_entries.load()) {
        return fail(fmt::format("Erro ZIP ({}): {}", entry, "falha simulada do arquivo"));
    }
    w.texts.push_back(std::make_unique<std::string>(std::move(text)));
    const std::string& data = *w.texts.back();
    zip_source_t* src = zip_source_buffer(w.archive, data.data(), data.size(), 0);
    if (!src) return fail(fmt::format("Erro ZIP ({}): {}", entry, error_text(zip_get_error(w.archive))));
    zip_int64_t index = zip_file_add(w.archive, entry.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(src);
        return fail(fmt::format("Erro ZIP ({}): {}", entry, error_text(zip_get_error(w.archive))));
    }
    auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(w.archive, i, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
        zip_file_set_dostime(w.archive, i, kDosTime, kDosDate, 0) != 0) {
        return fail(fmt::format("Erro ZIP ({}): {}", entry, error_text(zip_get_error(w.archive))));
    }
    ++w.entries;
    return {};
}

Result<std::string, std::string> ArchiveWriter::finish() {
    Impl& w = *impl_;
    if (zip_close(w.archive) != 0) {
        std::string text = error_text(zip_get_error(w.archive));
        return fail(fmt::format("Erro ao finalizar ZIP: {}", text));
    }
    w.archive = nullptr;
    w.texts.clear();

    auto source_failure = [&] {
        return fail(fmt::format("Erro ao finalizar ZIP: {}", error_text(zip_source_error(w.buffer))));
    };
    if (zip_source_open(w.buffer) != 0) return source_failure();
    std::string bytes;
    if (zip_source_seek(w.buffer, 0, SEEK_END) != 0) {
        zip_source_close(w.buffer);
        return source_failure();
    }
    zip_int64_t size = zip_source_tell(w.buffer);
    if (size < 0 || zip_source_seek(w.buffer, 0, SEEK_SET) != 0) {
        zip_source_close(w.buffer);
        return source_failure();
    }
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        zip_int64_t n = zip_source_read(w.buffer, bytes.data() + got, bytes.size() - got);
        if (n <= 0) {
            zip_source_close(w.buffer);
            return source_failure();
        }
        got += static_cast<std::size_t>(n);
    }
    zip_source_close(w.buffer);
    return bytes;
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

std::string bound_exceeded_text(const ReadLimits& limits, const EntryBound& bound) {
    switch (bound.limit) {
        case EntryBound::Limit::Entry: return fmt::format("a entrada excede o limite de {} bytes", bound.bytes);
        case EntryBound::Limit::Total: return fmt::format("o arquivo excede o limite total de {} bytes", limits.total);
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

struct ArchiveReader::Impl {
    std::string bytes;  // the whole file; libzip reads from it in place
    zip_t* archive = nullptr;
    ReadLimits limits;
    std::uint64_t inflated = 0;  // across all entries read so far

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
    auto impl = std::make_unique<Impl>();
    impl->bytes = std::move(bytes);
    impl->limits = limits;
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
    return ArchiveReader(std::move(impl));
}

bool ArchiveReader::has(std::string_view name) const {
    return zip_name_locate(impl_->archive, std::string(name).c_str(), ZIP_FL_ENC_RAW) >= 0;
}

std::vector<std::string> ArchiveReader::entry_names() const {
    std::vector<std::string> names;
    zip_int64_t n = zip_get_num_entries(impl_->archive, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(impl_->archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        names.emplace_back(name ? name : "");
    }
    return names;
}

Result<std::string, std::string> ArchiveReader::read_text(std::string_view name) {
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
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
        return not_found("entrada cifrada");
    }
    if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE) {
        return not_found(fmt::format("método de compressão {} não suportado", st.comp_method));
    }

    const EntryBound bound = entry_bound(r.limits, (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : r.bytes.size(),
                                         r.bytes.size(), r.inflated);
    std::optional<std::uint64_t> declared;
    if (st.valid & ZIP_STAT_SIZE) {
        declared = st.size;
        if (Status ok = check_declared_size(r.limits, bound, st.size); !ok.ok()) return read_error(ok.error());
    }

    zip_file_t* file = zip_fopen_index(r.archive, i, 0);
    if (!file) return not_found(error_text(zip_get_error(r.archive)));

    std::string text;
    // The declared size has passed the bound, so it may size the buffer; the cap keeps one
    // lying entry from reserving much more than it delivers.
    if (declared) text.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*declared, std::uint64_t{64} << 20)));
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
        if (Status ok = check_inflated_size(r.limits, bound, declared, text.size() + got); !ok.ok()) {
            zip_fclose(file);
            return read_error(ok.error());
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    if (int rc = zip_fclose(file); rc != 0) return read_error(code_text(rc));
    r.inflated += text.size();
    if (!json::is_valid_utf8(text)) return read_error("o conteúdo não é texto UTF-8 válido");
    return text;
}

namespace testing {

void fail_writer_after_entries(std::optional<std::size_t> entries) {
    g_fail_after_entries.store(entries ? *entries : kNoFault);
}

}  // namespace testing

}  // namespace delva::project_archive

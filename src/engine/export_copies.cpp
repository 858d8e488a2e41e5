#include "engine/export_detail.hpp"

#include <atomic>
#include <set>
#include <system_error>

#include "host/core/host.hpp"

namespace delva {

namespace fs = std::filesystem;
using namespace export_detail;

namespace {

// Bytes of the parameter files read ahead on the workers, at most.
constexpr std::int64_t kReadAheadBytes = std::int64_t{64} << 20;

void read_copy_source(const std::string& location, const fs::path& folder, const fs::path& target_folder,
                      const ZoneStampChoices& choices, std::atomic<std::int64_t>& read_ahead, CopySource& out) {
    fs::path from = folder / location;
    fs::path to = target_folder / location;
    if (!is_file(from)) {
        auto chosen = choices.find(location);
        if (chosen == choices.end() || !is_usable_location(chosen->second)) return;
        from = folder / chosen->second;
        // The stamp was there when the choice was checked: a stamp that vanished since is
        // a failure, since Archicad refuses the zone category without it.
        if (!is_file(from)) {
            out.failure = fmt::format("Erro ao copiar {}: {}", from.string(), files::system_error_text(ENOENT));
            return;
        }
    }
    // Exporting into the source folder: the file is already where it belongs (the same file
    // by another name is found once the target's folder is there).
    if (from.lexically_normal() == to.lexically_normal()) return;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(from, ec);
    if (!ec && size <= static_cast<std::uintmax_t>(kReadAheadBytes)) {
        const auto need = static_cast<std::int64_t>(size);
        std::int64_t left = read_ahead.load();
        while (left >= need && !read_ahead.compare_exchange_weak(left, left - need)) {
        }
        if (left >= need) out.bytes = files::read_file(from);
    }
    out.copied = true;
    out.from = std::move(from);
    out.to = std::move(to);
}

}  // namespace

std::vector<CopySource> export_detail::read_copy_sources(const std::vector<std::string>& locations,
                                                         const std::optional<std::string>& source_path,
                                                         const fs::path& target, const ZoneStampChoices& choices,
                                                         WorkQueue& queue) {
    const std::optional<fs::path> folder = source_folder_of(source_path);
    const fs::path target_folder = target.parent_path();
    if (!folder || target_folder.empty()) return {};
    std::vector<CopySource> sources(locations.size());
    std::atomic<std::int64_t> read_ahead{kReadAheadBytes};
    in_runs(
        queue, locations.size(), 16, [](std::size_t) { return 1; },
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                read_copy_source(locations[i], *folder, target_folder, choices, read_ahead, sources[i]);
            }
        });
    return sources;
}

// The folders are made first, and each target is looked up on the workers before one thread
// makes the temporary files: a new file changes its folder, which takes one change at a time
// and holds every lookup of a name it does not know yet.
Result<std::vector<StagedCopy>> export_detail::stage_copies(std::vector<CopySource> sources, WorkQueue& queue) {
    // The folders, in order, as far as the first failure.
    std::size_t end = 0;
    std::optional<std::string> failure;
    std::set<fs::path> made;
    for (; end < sources.size() && !failure; ++end) {
        CopySource& c = sources[end];
        if (c.failure) {
            failure = std::move(c.failure);
        } else if (c.copied && !made.count(c.to.parent_path())) {
            std::error_code ec;
            fs::create_directories(c.to.parent_path(), ec);
            if (ec) failure = fmt::format("Erro ao criar {}: {}", c.to.parent_path().string(), ec.message());
            made.insert(c.to.parent_path());
        }
    }
    if (failure) --end;

    in_runs(
        queue, end, 16, [](std::size_t) { return 1; },
        [&](std::size_t begin, std::size_t stop) {
            for (std::size_t i = begin; i < stop; ++i) {
                CopySource& c = sources[i];
                if (c.copied && same_file(c.from, c.to)) c.copied = false;
            }
        });

    std::vector<StagedCopy> staged;
    for (std::size_t i = 0; i < end; ++i) {
        CopySource& c = sources[i];
        if (!c.copied) continue;
        auto failed = [&c](std::string_view message) {
            return fail(fmt::format("Erro ao copiar {}: {}", c.from.string(), message));
        };
        if (!c.bytes) c.bytes = files::read_file(c.from);
        if (!c.bytes->ok()) return failed(c.bytes->error());
        auto file = files::AtomicFileBatch::stage(c.to);
        if (!file.ok()) return failed(file.error().message);
        if (auto written = file->write(c.bytes->value()); !written.ok()) return failed(written.error().message);
        // A thousand copies waiting for the flush must not hold a descriptor each.
        if (auto closed = file->close_unflushed(); !closed.ok()) return failed(closed.error().message);
        c.bytes.reset();
        staged.push_back({std::move(c.from), std::move(c.to), std::move(file).value()});
    }
    if (failure) return fail(std::move(*failure));
    return staged;
}

Status export_detail::add_copies(files::AtomicFileBatch& batch, std::vector<StagedCopy>& copies) {
    for (StagedCopy& c : copies) {
        if (auto added = batch.add(c.to, std::move(c.file)); !added.ok()) {
            return fail(fmt::format("Erro ao copiar {}: {}", c.from.string(), added.error().failure.message));
        }
    }
    return {};
}

std::string export_detail::not_saved(const fs::path& document, std::string_view message) {
    return fmt::format("Erro ao guardar {}: {}", document.string(), message);
}

std::string export_detail::commit_failure(const files::BatchWriteFailure& failure,
                                          const std::vector<StagedCopy>& copies, std::size_t before,
                                          const fs::path& document) {
    return fmt::format("Erro ao copiar {}: {}", copies.at(failure.index - before).from.string(), failure.failure.message);
}

Status copy_parameter_files(std::string_view document, const std::optional<std::string>& source_path,
                            const fs::path& target, const ZoneStampChoices& choices) {
    WorkQueue queue(host::default_worker_count());
    DELVA_TRY(std::vector<StagedCopy> copies,
              stage_copies(read_copy_sources(referenced_locations(document), source_path, target, choices, queue), queue));
    // An export copies hundreds of parameter files: flushed one by one, the waiting for the
    // disk would take most of the export's time.
    files::AtomicFileBatch batch;
    DELVA_TRY_VOID(add_copies(batch, copies));
    if (auto written = batch.commit(); !written.ok()) return fail(commit_failure(written.error(), copies, 0, target));
    return {};
}

}  // namespace delva

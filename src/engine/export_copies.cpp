#include "engine/export_detail.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

#include "host/core/host.hpp"
#include "util/journal.hpp"

namespace delva {

namespace fs = std::filesystem;
using namespace export_detail;

namespace {

// Bytes of the parameter files read ahead on the workers, at most.
constexpr std::int64_t kReadAheadBytes = std::int64_t{64} << 20;

std::string link_refusal(const fs::path& from, const fs::path& link) {
    return fmt::format("Erro ao copiar {}: o destino passa pela ligação simbólica {}, por onde o Delva não escreve",
                       from.string(), link.string());
}

// Why a copy may not go to `target_folder / location`: a symbolic link on the way (the copy
// would land outside the folder the user chose), a file where a folder has to be, or anything
// but a regular file at the end. Missing parts are made later. `from` names the copy.
std::optional<std::string> target_refusal(const fs::path& target_folder, std::string_view location, const fs::path& from) {
    fs::path at = target_folder;
    for (std::size_t begin = 0; begin <= location.size();) {
        std::size_t slash = location.find('/', begin);
        if (slash == std::string_view::npos) slash = location.size();
        const bool last = slash == location.size();
        at /= std::string(location.substr(begin, slash - begin));
        begin = slash + 1;
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) return std::nullopt;
        if (S_ISLNK(st.st_mode)) return link_refusal(from, at);
        if (last) {
            if (S_ISREG(st.st_mode)) return std::nullopt;
            return fmt::format("Erro ao copiar {}: {}", from.string(),
                               S_ISDIR(st.st_mode) ? files::system_error_text(EISDIR) : std::string(files::kNotRegularFile));
        }
        if (!S_ISDIR(st.st_mode)) return fmt::format("Erro ao criar {}: {}", at.string(), files::system_error_text(ENOTDIR));
    }
    return std::nullopt;
}

void read_copy_source(const std::string& location, const fs::path& folder, const fs::path& target_folder,
                      const ZoneStampChoices& choices, std::atomic<std::int64_t>& read_ahead, CopySource& out) {
    using Kind = files::InsideFolder::Kind;
    fs::path from = folder / location;
    const fs::path to = target_folder / location;
    // A file whose links lead out of the source folder counts as missing (the warning names it).
    files::InsideFolder found = files::find_inside(folder, location);
    if (found.kind != Kind::Inside) {
        auto chosen = choices.find(location);
        if (chosen == choices.end() || !is_usable_location(chosen->second)) return;
        from = folder / chosen->second;
        found = files::find_inside(folder, chosen->second);
        // The stamp was there when the choice was checked: a stamp that vanished since is
        // a failure, since Archicad refuses the zone category without it.
        if (found.kind != Kind::Inside) {
            out.failure = found.kind == Kind::Outside
                              ? fmt::format("Erro ao copiar {}: {}", from.string(), kStampOutside)
                              : fmt::format("Erro ao copiar {}: {}", from.string(), files::system_error_text(ENOENT));
            return;
        }
    }
    // Exporting into the source folder: the file is already where it belongs (the same file
    // by another name is found once the target's folder is there).
    if (from.lexically_normal() == to.lexically_normal()) return;
    if (auto refused = target_refusal(target_folder, location, from)) {
        out.failure = std::move(refused);
        return;
    }
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(found.resolved, ec);
    if (!ec && size <= static_cast<std::uintmax_t>(kReadAheadBytes)) {
        const auto need = static_cast<std::int64_t>(size);
        std::int64_t left = read_ahead.load();
        while (left >= need && !read_ahead.compare_exchange_weak(left, left - need)) {
        }
        if (left >= need) out.bytes = files::read_file(found.resolved);
    }
    out.copied = true;
    out.from = std::move(from);
    out.read_from = std::move(found.resolved);
    out.to = to;
    out.location = location;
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

TargetFolders::TargetFolders(std::shared_ptr<const files::Folder> root) : root_(std::move(root)) {}

TargetFolders::~TargetFolders() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) it->first->remove_child(it->second);
}

Result<std::shared_ptr<const files::Folder>> TargetFolders::open(std::string_view relative, const fs::path& from) {
    std::shared_ptr<const files::Folder> at = root_;
    for (std::size_t begin = 0; begin < relative.size();) {
        std::size_t slash = relative.find('/', begin);
        if (slash == std::string_view::npos) slash = relative.size();
        const std::string so_far(relative.substr(0, slash));
        const std::string name(relative.substr(begin, slash - begin));
        begin = slash + 1;
        if (auto known = opened_.find(so_far); known != opened_.end()) {
            at = known->second;
            continue;
        }
        bool made = false;
        auto child = at->child(name, /*make=*/true, &made);
        // A folder someone else made meanwhile is theirs: only those made here go again.
        if (made) made_.emplace_back(at, name);
        if (!child.ok()) {
            const fs::path path = at->path() / name;
            // No folder when it was opened: a link, or a folder now that was not one a moment
            // ago (someone swaps it), is a link in the way.
            struct stat st {};
            if (child.error() == ENOTDIR && ::fstatat(at->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode))) {
                return fail(link_refusal(from, path));
            }
            return fail(fmt::format("Erro ao criar {}: {}", path.string(), files::system_error_text(child.error())));
        }
        at = std::move(child).value();
        opened_.emplace(so_far, at);
    }
    return at;
}

// The folders are opened (and made) first, and each target is looked up on the workers before
// one thread makes the temporary files: a new file changes its folder, which takes one change
// at a time and holds every lookup of a name it does not know yet.
Result<StagedCopies> export_detail::stage_copies(std::vector<CopySource> sources,
                                                 std::shared_ptr<const files::Folder> target_folder,
                                                 const std::shared_ptr<files::CommitRecord>& record, WorkQueue& queue) {
    // What the reading refused ends the export before anything is made.
    for (CopySource& c : sources) {
        if (c.failure) return fail(std::move(*c.failure));
    }
    StagedCopies out{TargetFolders(std::move(target_folder)), {}};
    // Each copy's folder and its name in it.
    std::vector<std::shared_ptr<const files::Folder>> folders(sources.size());
    std::vector<std::string> names(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const CopySource& c = sources[i];
        if (!c.copied) continue;
        const std::size_t slash = c.location.rfind('/');
        const std::string_view relative =
            slash == std::string::npos ? std::string_view() : std::string_view(c.location).substr(0, slash);
        DELVA_TRY(folders[i], out.folders.open(relative, c.from));
        names[i] = c.location.substr(slash == std::string::npos ? 0 : slash + 1);
    }

    if (record) {
        std::vector<const files::Folder*> made_in;
        for (const auto& folder : folders) {
            if (folder) made_in.push_back(folder.get());
        }
        if (int err = record->note_folders(made_in); err != 0) {
            return fail(fmt::format("Erro ao guardar o registo da exportação: {}", files::system_error_text(err)));
        }
    }

    // Exporting into the source folder by another name: the file is already where it belongs.
    in_runs(
        queue, sources.size(), 16, [](std::size_t) { return 1; },
        [&](std::size_t begin, std::size_t stop) {
            for (std::size_t i = begin; i < stop; ++i) {
                CopySource& c = sources[i];
                if (!c.copied) continue;
                struct stat source {}, target {};
                if (::stat(c.read_from.c_str(), &source) == 0 &&
                    ::fstatat(folders[i]->fd(), names[i].c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 &&
                    source.st_dev == target.st_dev && source.st_ino == target.st_ino) {
                    c.copied = false;
                }
            }
        });

    for (std::size_t i = 0; i < sources.size(); ++i) {
        CopySource& c = sources[i];
        if (!c.copied) continue;
        auto failed = [&c](std::string_view message) {
            return fail(fmt::format("Erro ao copiar {}: {}", c.from.string(), message));
        };
        if (!c.bytes) c.bytes = files::read_file(c.read_from);
        if (!c.bytes->ok()) return failed(c.bytes->error());
        // A link put at the target since the check is refused: the copy stays in the folder.
        auto file = files::AtomicFileBatch::stage_in(folders[i], std::move(names[i]), files::AtLink::Refuse, record);
        if (!file.ok()) return failed(file.error().message);
        if (auto written = file->write(c.bytes->value()); !written.ok()) return failed(written.error().message);
        // A thousand copies waiting for the flush must not hold a descriptor each.
        if (auto closed = file->close_unflushed(); !closed.ok()) return failed(closed.error().message);
        c.bytes.reset();
        out.copies.push_back({std::move(c.from), std::move(c.to), std::move(file).value()});
    }
    return out;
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
    // Decided: the journal completes the rest, and the answer says what stopped it and where.
    if (failure.interrupted) {
        return files::interrupted_commit_text(document.parent_path(), failure.index, failure.total, failure.target,
                                              failure.failure.message);
    }
    if (failure.index < before) return not_saved(document, failure.failure.message);
    return fmt::format("Erro ao copiar {}: {}", copies.at(failure.index - before).from.string(), failure.failure.message);
}

Result<std::shared_ptr<const files::Folder>> export_detail::open_target_folder(const fs::path& target) {
    auto folder = files::Folder::open(target.parent_path());
    if (!folder.ok()) return fail(not_saved(target, files::system_error_text(folder.error())));
    return std::move(folder).value();
}

Status copy_parameter_files(std::string_view document, const std::optional<std::string>& source_path,
                            const fs::path& target, const ZoneStampChoices& choices) {
    WorkQueue queue(host::default_worker_count());
    std::vector<CopySource> sources = read_copy_sources(referenced_locations(document), source_path, target, choices, queue);
    if (std::none_of(sources.begin(), sources.end(), [](const CopySource& c) { return c.copied || c.failure; })) return {};
    DELVA_TRY(std::shared_ptr<const files::Folder> folder, open_target_folder(target));
    DELVA_TRY(StagedCopies staged, stage_copies(std::move(sources), std::move(folder), nullptr, queue));
    // An export copies hundreds of parameter files: flushed one by one, the waiting for the
    // disk would take most of the export's time.
    files::AtomicFileBatch batch;
    DELVA_TRY_VOID(add_copies(batch, staged.copies));
    if (auto written = batch.commit(); !written.ok()) return fail(commit_failure(written.error(), staged.copies, 0, target));
    staged.folders.keep();
    return {};
}

}  // namespace delva

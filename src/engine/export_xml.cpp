#include "engine/export_detail.hpp"

#include <algorithm>
#include <cstdlib>
#include <future>
#include <mutex>
#include <tuple>

#include "host/core/host.hpp"
#include "engine/loaded_inputs.hpp"
#include "host/core/log.hpp"
#include "util/journal.hpp"
#include "state/app_state.hpp"
#include "state/pending_writes.hpp"

namespace delva {

namespace fs = std::filesystem;
using namespace export_detail;

namespace {

constexpr std::string_view kTarget = "delva_lib::commands::revision";

// The parts of the state an export reads, as one moment.
struct ExportInputs {
    std::shared_ptr<const AttributeFile> file;
    std::shared_ptr<const PenRevision> pens;
    std::shared_ptr<const AttributeRevision> revision;
    std::optional<std::string> source_path;
    std::optional<std::string> original_path;
    // For an export that writes: looked up while the revision is applied (thousands of files
    // beside a large source), waited for by the first check.
    std::shared_future<LoadedInputs> loaded;
};

Result<ExportInputs> export_inputs(const AppState& state) {
    auto [file, pens, revision, source, original] =
        read_together(state.new_side.file, state.pen_revision, state.attribute_revision, state.new_side.path,
                      state.original_side.path);
    if (!file) return fail("Carregue primeiro o XML dos atributos novos");
    ExportInputs in{file, pens, revision, {}, {}};
    if (source) in.source_path = *source;
    if (original) in.original_path = *original;
    return in;
}

// The export ready to be written: the document's parts, its sorted locations and the plan
// complete, with zone stamps and the missing-files warning.
struct PreparedExport {
    std::shared_ptr<const AttributeFile> file;
    DocumentParts parts;
    std::vector<std::string> locations;
    std::optional<std::string> source_path;
    std::optional<std::string> original_path;
};

// Which of the locations (usable, each once) are files beside the source, looked up on the
// queue's workers.
PresentBesideSource present_among(std::vector<std::string> locations, const std::optional<fs::path>& folder,
                                  WorkQueue& queue) {
    auto present = std::make_shared<std::unordered_map<std::string, bool>>();
    if (!folder) return [present](const std::string&) { return false; };
    std::vector<char> found(locations.size(), 0);
    in_runs(
        queue, locations.size(), 32, [](std::size_t) { return 1; },
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) found[i] = is_file_inside(*folder, locations[i]) ? 1 : 0;
        });
    present->reserve(locations.size());
    for (std::size_t i = 0; i < locations.size(); ++i) present->emplace(std::move(locations[i]), found[i] != 0);
    return [present, folder](const std::string& location) {
        auto it = present->find(location);
        return it != present->end() ? it->second : is_file_inside(*folder, location);
    };
}

// The zone-stamp rows and the missing-files warning of a document whose zone categories all
// end in the attribute that opens them. Every file they ask about is looked up once.
std::pair<std::vector<ZoneStampPlan>, std::optional<std::string>> zone_stamps_and_warning(
    const std::vector<std::string>& locations, const std::vector<std::string_view>& zone_blocks,
    const std::optional<std::string>& source_path, WorkQueue& queue) {
    std::vector<std::string> asked = locations;
    for (std::string_view block : zone_blocks) {
        if (auto location = child_element_text(block, "Location")) {
            std::string file = with_slashes(std::move(*location));
            if (is_usable_location(file)) asked.push_back(std::move(file));
        }
    }
    std::sort(asked.begin(), asked.end());
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    const PresentBesideSource present = present_among(std::move(asked), source_folder_of(source_path), queue);
    std::vector<ZoneStampPlan> rows = zone_rows(zone_blocks, source_path, present);
    std::optional<std::string> warning = missing_warning(locations, rows, present);
    return {std::move(rows), std::move(warning)};
}

PreparedExport prepare_export(const ExportInputs& in, DocumentParts parts, WorkQueue& queue) {
    PreparedExport run{in.file, std::move(parts), {}, in.source_path, in.original_path};
    AttributeExportPlan& plan = run.parts.plan;
    const DocumentScan& scan = run.parts.scan;
    run.locations = sorted_locations(scan.locations);
    std::optional<std::string> warning;
    if (scan.zone_blocks_closed) {
        std::tie(plan.zone_stamps, warning) =
            zone_stamps_and_warning(run.locations, scan.zone_blocks, run.source_path, queue);
    } else {
        // A category left open in one attribute ends in the text after it.
        plan.zone_stamps =
            read_zone_stamps(document_text(in.file->header, in.file->groups, run.parts.attributes), run.source_path);
        warning = missing_warning(run.locations, plan.zone_stamps, present_beside(source_folder_of(run.source_path)));
    }
    if (warning) plan.warnings.push_back(std::move(*warning));
    return run;
}

Result<PreparedExport> prepare_export(const ExportInputs& in, const RevisedExport& revised, ExportScope scope,
                                      WorkQueue& queue, unsigned workers) {
    DELVA_TRY(DocumentParts parts, export_parts(*in.file, revised, *in.pens, *in.revision, scope, queue, workers));
    return prepare_export(in, std::move(parts), queue);
}

// The locations and zone-stamp rows that the document will have, known before the rewrite:
// with scope "all" every revised attribute goes into the document, and when no attribute but
// the zone categories opens a zone category (the rewrite leaves them as they are and opens
// none) and each one ends where it opens, the rows are already those of the document. The
// locations are compared once the document is known all the same: the rewrite is not the
// place that promises to leave them.
struct EarlyCopies {
    std::vector<std::string> locations;
    std::vector<ZoneStampPlan> zone_stamps;
};

// One scan per attribute of the file as loaded, which the revision leaves as they are but for
// the attributes it changes.
std::vector<DocumentScan> scan_attributes(const std::vector<XmlAttribute>& attributes) {
    std::vector<DocumentScan> scans(attributes.size());
    for (std::size_t i = 0; i < attributes.size(); ++i) scans[i].add(attributes[i].raw);
    return scans;
}

std::optional<EarlyCopies> early_copies(const AttributeFile& file, std::vector<DocumentScan> loaded_scans,
                                        const RevisedExport& revised, const std::optional<std::string>& source_path,
                                        WorkQueue& queue) {
    const std::vector<XmlAttribute>& attributes = revised.revised.file.attributes;
    DocumentScan scan;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        DocumentScan own;
        if (i < file.attributes.size() && attributes[i].raw.shares_bytes_with(file.attributes[i].raw)) {
            own = std::move(loaded_scans[i]);
        } else {
            own.add(attributes[i].raw);
        }
        if (attributes[i].kind != AttributeKind::ZoneCategories && !own.zone_blocks.empty()) return std::nullopt;
        scan.add(std::move(own));
    }
    if (!scan.zone_blocks_closed) return std::nullopt;
    EarlyCopies out;
    out.locations = sorted_locations(std::move(scan.locations));
    out.zone_stamps = zone_stamps_and_warning(out.locations, scan.zone_blocks, source_path, queue).first;
    return out;
}

// Writing over a file the program loaded would replace the office's file by one made from it.
Status refuse_loaded_target(const fs::path& path, const ExportInputs& in) {
    return in.loaded.valid() ? in.loaded.get().refuse(path) : Status{};
}

// A journal found in an export folder that was not followed: the user may wonder at the file.
void log_set_aside(const files::RollForward& rolled) {
    log::warn(kTarget, "Diário de exportação {} posto de parte em {}: {}", rolled.journal.string(),
              rolled.set_aside->string(), rolled.why);
}

// The folder of `path` as the export opened it; failure: the document's "not saved" text.
using TargetFolder = Result<std::shared_ptr<const files::Folder>>;

// The temporary file of the document beside `path`, in its folder, for a batch. A link at
// `path` is followed, as every save follows one.
Result<files::AtomicFile> document_file(const TargetFolder& folder, const fs::path& path,
                                        const std::shared_ptr<files::CommitRecord>& record) {
    if (!folder.ok()) return fail(folder.error());
    auto file = files::AtomicFileBatch::stage_in(*folder, path.filename().string(), files::AtLink::Follow, record);
    if (!file.ok()) return fail(not_saved(path, file.error().message));
    return std::move(file).value();
}

// The document streamed into its temporary file.
template <class Attribute>
Status stream_document(files::AtomicFile& file, const fs::path& path, const AttributeFile& source,
                       const std::vector<Attribute>& attributes) {
    DocumentFile out(file);
    write_document(out, source.header, source.groups, attributes);
    if (auto written = out.finish(); !written.ok()) return fail(not_saved(path, written.error().message));
    return {};
}

Status stream_document(files::AtomicFile& file, const fs::path& path, const PreparedExport& run) {
    return stream_document(file, path, *run.file, run.parts.attributes);
}

// An attribute whose text the document waits for until the rewrite is done with it.
struct PendingText {
    const Rewritten* rewritten;
    RewriteProgress* progress;
    std::size_t at;
    operator std::string_view() const {  // NOLINT: reads like a text
        progress->wait_for(at);
        return rewritten->text;
    }
};

struct PendingAttribute {
    AttributeKind kind;
    std::uint32_t index = 0;
    PendingText text;
};

// What an export with scope "all" does while the attributes are rewritten: the target and the
// zone stamps checked, the document's temporary file made, the parameter files copied on a
// thread of their own and the document streamed as the rewrite gets through the attributes.
// With every index once in its kind the document has the revised file's attributes in their
// order, which the plan confirms.
struct EarlyWrite {
    std::optional<EarlyCopies> early;  // none: nothing could start early
    std::optional<files::AtomicFile> document;
    bool streamed_in_order = false;
    Status streamed;
    std::future<Result<StagedCopies>> copies;
};

// The export's parts that the revision makes, shared with the thread that writes early; the
// thread reads them once `ready` says they are there (false: the revision was refused).
struct RewriteInProgress {
    std::future<bool> ready;
    const std::optional<RevisedExport>& revised;
    const std::vector<Rewritten>& rewritten;
    std::optional<RewriteProgress>& progress;
};

EarlyWrite write_early(const ExportInputs& in, RewriteInProgress shared, const fs::path& path,
                       const TargetFolder& folder, const std::shared_ptr<files::CommitRecord>& record,
                       const ZoneStampChoices& choices, unsigned workers) {
    EarlyWrite out;
    // The file as loaded is read while the revision is applied, on this thread alone: the
    // workers are busy.
    std::vector<DocumentScan> scans = scan_attributes(in.file->attributes);
    if (!shared.ready.get()) return out;
    const RevisedExport& revised = *shared.revised;
    {
        WorkQueue alone(1);
        out.early = early_copies(*in.file, std::move(scans), revised, in.source_path, alone);
    }
    // A refusal is the plan's to give, with its own rows; nothing is written here then.
    if (!out.early || !refuse_loaded_target(path, in).ok() ||
        !check_zone_stamp_choices(out.early->zone_stamps, choices, in.source_path).ok()) {
        out.early.reset();
        return out;
    }
    auto document = document_file(folder, path, record);
    if (!document.ok()) {
        out.early.reset();
        return out;
    }
    out.document.emplace(std::move(document).value());
    out.copies = std::async(std::launch::async, [&in, &path, &folder, record, &choices, locations = out.early->locations, workers] {
        WorkQueue readers(std::max(workers, 2u) - 1);
        return stage_copies(read_copy_sources(locations, in.source_path, path, choices, readers), *folder, record, readers);
    });
    if (!revised.repeated) {
        const std::vector<XmlAttribute>& attributes = revised.revised.file.attributes;
        std::vector<PendingAttribute> pending;
        pending.reserve(attributes.size());
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            pending.push_back({attributes[i].kind, attributes[i].index, {&shared.rewritten[i], &*shared.progress, i}});
        }
        out.streamed = stream_document(*out.document, path, *in.file, pending);
        out.streamed_in_order = true;
    }
    return out;
}

// Whether the document's attributes are the revised file's, in its order, with the texts
// the rewrite gave them.
bool in_revised_order(const DocumentParts& parts, const RevisedExport& revised, const std::vector<Rewritten>& rewritten) {
    const std::vector<XmlAttribute>& attributes = revised.revised.file.attributes;
    if (parts.attributes.size() != attributes.size()) return false;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const DocumentAttribute& d = parts.attributes[i];
        if (d.kind != attributes[i].kind || d.index != attributes[i].index ||
            !d.text.shares_bytes_with(rewritten[i].text)) {
            return false;
        }
    }
    return true;
}

}  // namespace

Result<ExportRun> run_attribute_export(const AppState& state, ExportScope scope) {
    DELVA_TRY(const ExportInputs in, export_inputs(state));
    DELVA_TRY(const RevisedExport revised, revise_for_export(*in.file, *in.pens, *in.revision));
    const unsigned workers = host::default_worker_count();
    WorkQueue queue(workers);
    DELVA_TRY(PreparedExport prepared, prepare_export(in, revised, scope, queue, workers));
    ExportRun run;
    run.document = document_text(prepared.file->header, prepared.file->groups, prepared.parts.attributes);
    run.plan = std::move(prepared.parts.plan);
    run.source_path = std::move(prepared.source_path);
    run.original_path = std::move(prepared.original_path);
    return run;
}

Result<AttributeExportPlan> write_attribute_export(const AppState& state, const fs::path& path, ExportScope scope,
                                                   const ZoneStampChoices& choices) {
    // One export at a time in this process, and, through the folder's lock, in every
    // process: the roll-forward below must never complete the renames of an export that is
    // still running, nor two exports write their journals into one folder at once.
    static std::mutex one_at_a_time;
    const std::lock_guard turn(one_at_a_time);
    // Opened once: whatever becomes of its path, the export writes into this folder. Its
    // failure is the document's, in its turn.
    const TargetFolder folder = open_target_folder(path);
    std::optional<files::FolderLock> lock;
    if (folder.ok()) {
        DELVA_TRY(files::FolderLock taken, files::FolderLock::take(**folder, files::folder_lock_wait()));
        lock.emplace(std::move(taken));
        // An export that a kill or a failed rename interrupted is completed first, so that the
        // folder holds one whole export before this one replaces it.
        DELVA_TRY(const files::RollForward rolled,
                  files::roll_forward(*folder, std::string(kExportJournal), pending_writes_folder()));
        if (rolled.set_aside) log_set_aside(rolled);
    }
    // Before the first temporary file: whatever stops the export from here on, the next start
    // knows where its files are.
    std::shared_ptr<files::CommitRecord> record;
    if (const std::optional<fs::path> records = pending_writes_folder()) {
        auto created = files::CommitRecord::create(*records);
        if (!created.ok()) return fail(not_saved(path, created.error()));
        record = std::move(created).value();
    }
    DELVA_TRY(ExportInputs inputs, export_inputs(state));
    inputs.loaded = std::async(std::launch::async, [&state] { return LoadedInputs::of(state); }).share();
    const ExportInputs& in = inputs;
    const unsigned workers = host::default_worker_count();
    WorkQueue queue(workers);
    std::optional<RevisedExport> revised;
    std::vector<Rewritten> rewritten;
    std::optional<RewriteProgress> progress;

    // With scope "all" the files are written while the attributes are rewritten, when the
    // zone stamps can be checked before (and nothing is written if they fail). Should the
    // document turn out other than it seemed, what was written for it is dropped (temporary
    // files all) and written again.
    std::promise<bool> revised_ready;
    std::future<EarlyWrite> early_write;
    if (scope == ExportScope::All) {
        early_write = std::async(std::launch::async, [&, ready = revised_ready.get_future()]() mutable {
            return write_early(in, {std::move(ready), revised, rewritten, progress}, path, folder, record, choices, workers);
        });
    }
    // Whatever happens, the thread that writes early is not left waiting for the revision
    // or the rewrite.
    struct Release {
        std::promise<bool>& revised_ready;
        std::optional<RewriteProgress>& progress;
        std::size_t count = 0;
        bool told = false;

        void revised(std::size_t attributes) {
            count = attributes;
            told = true;
            revised_ready.set_value(true);
        }
        ~Release() {
            if (!told) revised_ready.set_value(false);
            if (progress) progress->finish(0, count);
        }
    } release{revised_ready, progress};
    auto applied = revise_for_export(*in.file, *in.pens, *in.revision);
    if (!applied.ok()) return fail(std::move(applied).error());
    revised.emplace(std::move(applied).value());
    const std::size_t count = revised->revised.file.attributes.size();
    rewritten.resize(count);
    progress.emplace(count);
    release.revised(count);

    rewrite_attributes(*revised, *in.pens, rewritten, queue, workers, &*progress);
    DELVA_TRY(DocumentParts parts, plan_parts(*in.file, *revised, rewritten, *in.revision, scope));
    const bool kept_order = in_revised_order(parts, *revised, rewritten);
    PreparedExport run = prepare_export(in, std::move(parts), queue);
    std::optional<EarlyWrite> early;
    if (early_write.valid()) early.emplace(early_write.get());

    DELVA_TRY_VOID(refuse_loaded_target(path, in));
    DELVA_TRY_VOID(check_zone_stamp_choices(run.parts.plan.zone_stamps, choices, run.source_path));
    std::optional<files::AtomicFile> document;
    bool streamed = false;
    std::optional<Result<StagedCopies>> copies;
    if (early && early->early) {
        if (early->streamed_in_order && kept_order) {
            DELVA_TRY_VOID(early->streamed);
            document.emplace(std::move(*early->document));
            streamed = true;
        }
        Result<StagedCopies> staged = early->copies.get();
        if (run.locations == early->early->locations) copies.emplace(std::move(staged));
    }
    early.reset();  // a document streamed in another order goes with it
    if (!document) {
        DELVA_TRY(files::AtomicFile staged, document_file(folder, path, record));
        document.emplace(std::move(staged));
    }

    // The document is streamed into its temporary file on a thread of its own while the other
    // workers read the parameter files, which are copied once it is written; one flush then
    // covers them all, and the document is renamed first.
    std::future<Status> streaming;
    if (!streamed) streaming = std::async(std::launch::async, [&] { return stream_document(*document, path, run); });
    std::vector<CopySource> sources;
    if (!copies) sources = read_copy_sources(run.locations, run.source_path, path, choices, queue);
    if (streaming.valid()) DELVA_TRY_VOID(streaming.get());
    if (!copies) copies.emplace(stage_copies(std::move(sources), *folder, record, queue));

    // Nothing is replaced unless everything can be: a refused copy leaves the document as it
    // was too (and the folders made for the copies go again).
    if (!copies->ok()) return fail(std::move(*copies).error());
    StagedCopies& staged = copies->value();
    for (const StagedCopy& c : staged.copies) DELVA_TRY_VOID(refuse_loaded_target(c.to, in));
    files::AtomicFileBatch batch;
    Result<void, files::BatchWriteFailure> written = batch.add(path, std::move(*document));
    if (!written.ok()) return fail(not_saved(path, written.error().failure.message));
    DELVA_TRY_VOID(add_copies(batch, staged.copies));
    // What the export worked with is released while the files are flushed.
    auto released = std::async(std::launch::async, [&] {
        rewritten = {};
        revised.reset();
        run.parts.attributes = {};
        run.parts.scan = {};
    });
    // The document and the copies land together: the journal lets the next export here, and
    // the record the program's next start, complete the renames a kill interrupted.
    written = batch.commit_with_journal({*folder, std::string(kExportJournal), record});
    released.get();
    if (!written.ok()) return fail(commit_failure(written.error(), staged.copies, 1, path));
    staged.folders.keep();
    log::info(kTarget, "XML de atributos exportado: {} ({} atributos)", path.string(), run.parts.plan.items.size());
    return std::move(run.parts.plan);
}

Status finish_interrupted_exports() {
    const std::optional<fs::path> records = pending_writes_folder();
    if (!records) return {};
    return files::complete_recorded(*records, log_set_aside);
}

}  // namespace delva

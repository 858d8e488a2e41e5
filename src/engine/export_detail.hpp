#pragma once

// What the pieces of the attribute export share: the document's text, the scan of the
// locations and zone categories its attributes hold, the revised file and its rewrite, and the
// copies of the parameter files. Used by the export's own files only.

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/attribute_key.hpp"
#include "engine/export_xml.hpp"
#include "engine/revision.hpp"
#include "engine/xml_rewrite.hpp"
#include "parsers/xml_reader.hpp"
#include "util/files.hpp"
#include "util/work_queue.hpp"

namespace delva::export_detail {

namespace fs = std::filesystem;

// --- The document ---------------------------------------------------------------------------

// An attribute as the document holds it. The text is the revised attribute's own, shared,
// when the rewrite changed nothing in it, so the unchanged attributes of a large file are
// never copied on their way into the document.
struct DocumentAttribute {
    AttributeKind kind;
    std::uint32_t index = 0;
    SharedText text;
};

// `Out` takes text: a string, or the file the document is streamed into.
template <class Out>
void line(Out& out, int tabs, std::string_view text) {
    out.append(static_cast<std::size_t>(tabs), '\t');
    out.append(text);
    out.push_back('\n');
}

// The document, piece by piece into `out`.
template <class Out, class Attribute>
void write_document(Out& out, const XmlHeader& header, const std::vector<XmlGroup>& groups,
                    const std::vector<Attribute>& attributes) {
    line(out, 0, R"(<?xml version="1.0" encoding="UTF-8" standalone="no" ?>)");
    line(out, 0,
         fmt::format(R"(<AttributeFile Mv="{}" Sv="{}">)", header.mv.empty() ? "1" : escape_xml_value(header.mv),
                     header.sv.empty() ? "2" : escape_xml_value(header.sv)));
    if (!header.platform_sign.empty()) {
        line(out, 1, fmt::format("<PlatformSign>{}</PlatformSign>", escape_xml_value(header.platform_sign)));
    }
    line(out, 1, "<RegisteredAttributes>");
    line(out, 2, fmt::format("<NumberOfRegisteredAttributes>{}</NumberOfRegisteredAttributes>", groups.size()));
    auto in_group = [](const XmlGroup& g, const AttributeKind& kind) {
        return std::find(g.kinds.begin(), g.kinds.end(), kind) != g.kinds.end();
    };
    for (const XmlGroup& g : groups) {
        line(out, 2, fmt::format(R"(<Attributes Type="{}">)", escape_xml_value(g.type_label)));
        line(out, 3, fmt::format("<RefID>{}</RefID>", escape_xml_value(g.ref_id)));
        for (const Attribute& a : attributes) {
            if (in_group(g, a.kind)) line(out, 3, std::string_view(a.text));
        }
        line(out, 2, "</Attributes>");
    }
    line(out, 1, "</RegisteredAttributes>");
    line(out, 1, "<Folders>");
    for (const XmlGroup& g : groups) {
        bool opened = false;
        for (const Attribute& a : attributes) {
            if (!in_group(g, a.kind)) continue;
            if (!opened) line(out, 2, fmt::format(R"(<TypeRoot RefID="{}">)", escape_xml_value(g.ref_id)));
            opened = true;
            line(out, 3, fmt::format(R"(<Attribute Idx="{}" />)", a.index));
        }
        if (opened) line(out, 2, "</TypeRoot>");
    }
    line(out, 1, "</Folders>");
    line(out, 0, "</AttributeFile>");
}

template <class Attribute>
std::string document_text(const XmlHeader& header, const std::vector<XmlGroup>& groups,
                          const std::vector<Attribute>& attributes) {
    std::size_t size = 512;
    for (const Attribute& a : attributes) size += std::string_view(a.text).size() + 40;
    std::string out;
    out.reserve(size);
    write_document(out, header, groups, attributes);
    return out;
}

// The document on its way into its temporary file, through one large buffer. After a failure
// the rest is dropped and finish() reports it.
class DocumentFile {
public:
    explicit DocumentFile(files::AtomicFile& file) : file_(file) { buffer_.reserve(kBuffer); }

    void append(std::string_view text) {
        if (buffer_.size() + text.size() > kBuffer) {
            flush();
            if (text.size() >= kBuffer) return write(text);
        }
        buffer_.append(text);
    }
    void append(std::size_t count, char c) {
        if (buffer_.size() + count > kBuffer) flush();
        buffer_.append(count, c);
    }
    void push_back(char c) { append(1, c); }

    Result<void, files::WriteFailure> finish() {
        flush();
        if (failure_) return fail(std::move(*failure_));
        return {};
    }

private:
    static constexpr std::size_t kBuffer = std::size_t{1} << 20;

    void flush() {
        write(buffer_);
        buffer_.clear();
    }
    void write(std::string_view text) {
        if (failure_ || text.empty()) return;
        if (auto w = file_.write(text); !w.ok()) failure_ = std::move(w).error();
    }

    files::AtomicFile& file_;
    std::string buffer_;
    std::optional<files::WriteFailure> failure_;
};

// --- Runs on the workers --------------------------------------------------------------------

// Runs `task(begin, end)` over [0, count) in runs whose `weight(i)` adds up to about `share`
// each, on the queue's workers, and waits for them. The first exception of a task is thrown
// here once every run has ended.
template <class Weight, class Task>
void in_runs(WorkQueue& queue, std::size_t count, std::uint64_t share, const Weight& weight, const Task& task) {
    std::mutex failure_mutex;
    std::exception_ptr failure;
    auto run = [&](std::size_t begin, std::size_t end) {
        queue.push([&, begin, end] {
            try {
                task(begin, end);
            } catch (...) {
                std::lock_guard lock(failure_mutex);
                if (!failure) failure = std::current_exception();
            }
        });
    };
    try {
        std::size_t begin = 0;
        std::uint64_t gathered = 0;
        for (std::size_t i = 0; i < count; ++i) {
            gathered += weight(i);
            if (gathered >= share) {
                run(begin, i + 1);
                begin = i + 1;
                gathered = 0;
            }
        }
        if (begin < count) run(begin, count);
    } catch (...) {
        queue.wait();  // the runs queued so far use what this frame holds
        throw;
    }
    queue.wait();
    if (failure) std::rethrow_exception(failure);
}

// --- Locations and zone categories ----------------------------------------------------------

std::string with_slashes(std::string text);

// Adds the usable locations (backslashes made "/") of the `Location` elements of `text`, in
// the order met: the trimmed, decoded text up to the first end tag after each start tag.
void add_locations(std::string_view text, std::vector<std::string>& out);

// Sorted component by component, each once.
std::vector<std::string> sorted_locations(std::vector<std::string> locations);

// Adds what stands between each `<RoomCategory …` and the `</RoomCategory>` after it. False
// when a category opened in `text` does not end in it.
bool add_zone_blocks(std::string_view text, std::vector<std::string_view>& out);

std::optional<fs::path> source_folder_of(const std::optional<std::string>& source_path);
// Whether a location names a regular file inside the folder, links and all: a file whose
// links lead out of it counts as missing.
bool is_file_inside(const fs::path& folder, const std::string& location);

// What the document's `Location` elements and zone categories hold. They are those of its
// attributes: everything else is markup of the document's own with escaped values, so the
// attributes can be read one by one (and at once).
struct DocumentScan {
    std::vector<std::string> locations;  // unsorted, as add_locations gives them
    std::vector<std::string_view> zone_blocks;
    bool zone_blocks_closed = true;  // false: a category opened in a text does not end in it

    void add(std::string_view text) {
        add_locations(text, locations);
        zone_blocks_closed = add_zone_blocks(text, zone_blocks) && zone_blocks_closed;
    }
    void add(DocumentScan&& other) {
        std::move(other.locations.begin(), other.locations.end(), std::back_inserter(locations));
        zone_blocks.insert(zone_blocks.end(), other.zone_blocks.begin(), other.zone_blocks.end());
        zone_blocks_closed = zone_blocks_closed && other.zone_blocks_closed;
    }
};

// Whether a usable location names a file beside the source.
using PresentBesideSource = std::function<bool(const std::string&)>;

PresentBesideSource present_beside(const std::optional<fs::path>& folder);

// The zone-stamp rows of the zone categories' blocks, in document order.
std::vector<ZoneStampPlan> zone_rows(const std::vector<std::string_view>& blocks,
                                     const std::optional<std::string>& source_path, const PresentBesideSource& present);

// The missing-files warning for the sorted locations the document names.
std::optional<std::string> missing_warning(const std::vector<std::string>& locations,
                                           const std::vector<ZoneStampPlan>& rows, const PresentBesideSource& present);

// --- The revised file and its rewrite -------------------------------------------------------

bool holds(const RevisedIndices& indices, const AttributeKind& kind, std::uint32_t index);

// The reference rewrite of one text, or none when it replaces nothing.
std::optional<std::string> rewritten_references(std::string_view text, const ReferringAttribute& attribute,
                                                const RevisedPaths& written, const ExportMoves& moves,
                                                const RevisedIndices& indices, std::vector<std::string>& warnings);

// The revision applied to the new file, with what the rewrite looks up: what it moves, the
// indices of the revised file and the file's attributes by kind and index.
struct RevisedExport {
    ExportMoves moves;
    RevisedAttributeFile revised;
    RevisedIndices indices;
    bool repeated = false;  // an index repeats within its kind in the revised file
    ByAttribute<const XmlAttribute*> loaded;
};

Result<RevisedExport> revise_for_export(const AttributeFile& file, const PenRevision& pens,
                                        const AttributeRevision& revision);

// What the rewrite made of one attribute of the revised file.
struct Rewritten {
    SharedText text;                 // as it goes into the document
    const XmlAttribute* before = nullptr;  // the attribute as loaded; none for a created one
    bool unchanged = false;          // `text` is the loaded attribute's, byte for byte
    std::vector<std::string> warnings;
    DocumentScan scan;               // of `text`
};

// Which attributes the rewrite is done with, for a reader that follows it.
class RewriteProgress {
public:
    explicit RewriteProgress(std::size_t count) : done_(count, 0) {}
    void finish(std::size_t begin, std::size_t end) {
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = begin; i < end; ++i) done_[i] = 1;
        }
        changed_.notify_all();
    }
    void wait_for(std::size_t i) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_[i] != 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<char> done_;
};

// The pen and reference rewrite of every attribute into `out` (one per attribute of the
// revised file), on the queue's workers: each run reads only its own attributes and what is
// shared and left alone. `progress` hears of every run that ends, also of one that failed.
void rewrite_attributes(const RevisedExport& r, const PenRevision& pens, std::vector<Rewritten>& out,
                        WorkQueue& queue, unsigned workers, RewriteProgress* progress = nullptr);

// The export before its text is written: the attributes in export order, the plan without
// zone stamps, and what the document's lines hold.
struct DocumentParts {
    std::vector<DocumentAttribute> attributes;
    AttributeExportPlan plan;
    DocumentScan scan;
};

// The plan of the rewritten attributes. Their texts are shared with `rewritten`, not taken.
Result<DocumentParts> plan_parts(const AttributeFile& file, const RevisedExport& revised_export,
                                 std::vector<Rewritten>& rewritten, const AttributeRevision& revision,
                                 ExportScope scope);

Result<DocumentParts> export_parts(const AttributeFile& file, const RevisedExport& revised, const PenRevision& pens,
                                   const AttributeRevision& revision, ExportScope scope, WorkQueue& queue,
                                   unsigned workers);

// --- Copies of the parameter files ----------------------------------------------------------

// One parameter file copied into its temporary file beside the target, not yet added to a batch.
struct StagedCopy {
    fs::path from;
    fs::path to;
    files::AtomicFile file;
};

// What the copy of one location reads beside the source, before anything is written.
struct CopySource {
    fs::path from;       // as the messages name it: the source folder joined with the location
    fs::path read_from;  // the file itself, links resolved (inside the source folder)
    fs::path to;
    std::string location;                 // of `to` in the target's folder
    bool copied = false;                  // false: nothing to copy for this location
    std::optional<std::string> failure;   // found before anything is written
    std::optional<Result<std::string, std::string>> bytes;  // read ahead, when small enough
};

// The folder the document goes into and those below it that the copies go into, each
// opened once from the one above it and never through a link: a link put in a folder's
// place after the check cannot lead a copy out of the chosen folder, and what is made there
// is renamed (or removed) where it was made. The folders made here go again (when empty)
// unless kept: an export that fails leaves no trace. Destroyed after the temporary files that
// live in them.
class TargetFolders {
public:
    explicit TargetFolders(std::shared_ptr<const files::Folder> root);
    TargetFolders(TargetFolders&& other) noexcept
        : root_(std::move(other.root_)), opened_(std::move(other.opened_)), made_(std::exchange(other.made_, {})) {}
    TargetFolders& operator=(TargetFolders&&) = delete;
    ~TargetFolders();
    // The folder `relative` (plain components joined by "/"; "" for the chosen folder itself)
    // names below the chosen folder, made with its missing parents. Failure: the text of the
    // refusal, naming the copy of `from` when a link is in the way, as the check words it.
    Result<std::shared_ptr<const files::Folder>> open(std::string_view relative, const fs::path& from);
    void keep() { made_.clear(); }

private:
    std::shared_ptr<const files::Folder> root_;
    std::map<std::string, std::shared_ptr<const files::Folder>, std::less<>> opened_;
    std::vector<std::pair<std::shared_ptr<const files::Folder>, std::string>> made_;  // parent and name, in the order made
};

struct StagedCopies {
    TargetFolders folders;  // first: destroyed last
    std::vector<StagedCopy> copies;
};

// The sources of the parameter files the locations name, and of the chosen zone stamps under
// the names the document gives them, looked up and read beside the source on the queue's
// workers. Nothing is written.
std::vector<CopySource> read_copy_sources(const std::vector<std::string>& locations,
                                          const std::optional<std::string>& source_path, const fs::path& target,
                                          const ZoneStampChoices& choices, WorkQueue& queue);

// The folder `target` (the document) goes into, held open for the export's writes. Failure:
// the document's "not saved" text.
Result<std::shared_ptr<const files::Folder>> open_target_folder(const fs::path& target);

// The copies of the sources in temporary files beside their targets, below `target_folder`
// (the document's, as open_target_folder gives it). Failure: the first in the locations'
// order, before any folder is made when the reading found it; the temporary files and the
// folders made go with the copies.
Result<StagedCopies> stage_copies(std::vector<CopySource> sources, std::shared_ptr<const files::Folder> target_folder,
                                  const std::shared_ptr<files::CommitRecord>& record, WorkQueue& queue);

// Why a chosen zone stamp is refused when its links lead out of the source folder.
inline constexpr std::string_view kStampOutside =
    "o selo escolhido fica fora da pasta do XML de origem (por uma ligação simbólica)";

// The journal of an export's renames in the folder it writes into (hidden, like the
// temporary files).
inline constexpr std::string_view kExportJournal = ".delva-export.journal";

// Adds the staged copies to the batch in order (they are closed already, so only a batch
// that failed before refuses them); the failure text names the copy's source.
Status add_copies(files::AtomicFileBatch& batch, std::vector<StagedCopy>& copies);

std::string not_saved(const fs::path& document, std::string_view message);

// The failure text of a batch's commit whose first `before` files are not copies.
std::string commit_failure(const files::BatchWriteFailure& failure, const std::vector<StagedCopy>& copies,
                           std::size_t before, const fs::path& document);

}  // namespace delva::export_detail

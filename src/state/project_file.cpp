#include "state/project_file.hpp"

#include <fmt/core.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <iterator>
#include <mutex>

#include "host/core/log.hpp"
#include "state/history.hpp"
#include "state/pending_writes.hpp"
#include "state/project_archive.hpp"
#include "state/recent_projects.hpp"
#include "util/files.hpp"
#include "util/numbers.hpp"
#include "util/time.hpp"
#include "util/work_queue.hpp"
#include "host/core/host.hpp"

namespace delva {

namespace {

using project_archive::ArchiveReader;
using project_archive::ArchiveWriter;
using project_archive::WriteOptions;

constexpr std::string_view kAppVersion = "4.2.0";
constexpr std::uint32_t kCurrentFormatMajor = 2;

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class T>
std::optional<T> optional_of(const std::shared_ptr<const T>& p) {
    return p ? std::optional<T>(*p) : std::nullopt;
}

// A record written straight into the archive, handed over about a piece at a time so that
// compression starts while the rest is written and no long text is ever whole.
template <class Write>
project_archive::EntryMaker streamed(Write write) {
    return [write = std::move(write)](project_archive::TextSink& sink) -> Status {
        json::Writer w(true);
        w.drain_into(sink.part_bytes(), [&sink](std::string part) { sink.write(std::move(part)); });
        write(w);
        sink.write(w.take());
        return {};
    };
}

// {"items": [...]} from the state's list, without copying it into the wrapper record first
// (the property list can hold hundreds of thousands of rows).
template <class T>
project_archive::EntryMaker pretty_items(const std::vector<T>& items) {
    return streamed([&items](json::Writer& w) {
        w.begin_object();
        w.key("items");
        json::write(w, items);
        w.end_object();
    });
}

// --- Reading entries -----------------------------------------------------------------------

std::string processing_error(std::string_view entry, const std::string& why) {
    return fmt::format("Erro ao processar '{}': {}", entry, why);
}

std::string budget_failure(std::string_view entry, const project_archive::ReadLimits& limits) {
    return fmt::format("Erro ao ler '{}': {}", entry, project_archive::parse_budget_text(limits));
}

// An entry's text that does not read: its fault where it is, or the archive's parse budget
// spent while it was read.
std::string entry_failure(std::string_view entry, const json::Error& error, const project_archive::ReadLimits& limits) {
    if (error.message == json::kBudgetSpent) return budget_failure(entry, limits);
    return processing_error(entry, error.to_string());
}

std::mutex g_timings_mutex;
ProjectTimings g_last_save;
ProjectTimings g_last_open;


// Time spent inflating while an open runs (for ProjectTimings); one open per thread at a time.
thread_local double t_inflate_seconds = 0;

template <class T>
Result<T, std::string> read_record(ArchiveReader& reader, std::string_view entry) {
    const auto start = Clock::now();
    auto read = reader.read_text(entry);
    t_inflate_seconds += seconds_since(start);
    DELVA_TRY(std::string text, std::move(read));
    auto parsed = json::from_text<T>(text, &reader.parse_budget());
    if (!parsed.ok()) return fail(entry_failure(entry, parsed.error(), reader.limits()));
    return std::move(parsed).value();
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
           c == 0x3000;
}

// Decodes the code point that starts at `i` (the text is valid UTF-8: it came from a JSON
// text) and gives it with its length in bytes.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return {b, 1};
    std::size_t n = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : 2;
    if (i + n > s.size()) return {0xfffd, 1};
    char32_t c = b & (0x7f >> n);
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    return {c, n};
}

std::string_view trim_unicode_space(std::string_view s) {
    while (!s.empty()) {
        auto [c, n] = decode_at(s, 0);
        if (!is_unicode_space(c)) break;
        s.remove_prefix(n);
    }
    while (!s.empty()) {
        // Step back to the start of the last code point.
        std::size_t start = s.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80) --start;
        auto [c, n] = decode_at(s, start);
        if (!is_unicode_space(c) || start + n != s.size()) break;
        s.remove_suffix(n);
    }
    return s;
}

}  // namespace

std::optional<std::uint32_t> parse_format_major(std::string_view text) {
    std::string_view major = text.substr(0, std::min(text.find('.'), text.size()));
    return parse_u32(trim_unicode_space(major));
}

bool pen_revision_is_identity(const PenRevision& revision) {
    if (!revision.edits.empty()) return false;
    for (std::size_t i = 0; i < revision.slots.size(); ++i) {
        if (revision.slots[i] != i + 1) return false;
    }
    return true;
}

// --- Saving ----------------------------------------------------------------------------------

ProjectCapture capture_project(const AppState& state, const Mutation& m) {
    ProjectCapture c;
    c.parts = snapshot_state(state);
    c.favorites_folder_path = state.favorites_folder_path.get();
    auto propagate = state.propagate_revision.get();
    c.propagate_revision = propagate ? *propagate : true;
    c.project_epoch = state.project_epoch(m);
    return c;
}

namespace {

// Every entry of the project, ready for the workers; nothing is serialised yet.
Result<ArchiveWriter, std::string> project_writer(const ProjectCapture& c, const StateServices& services,
                                                  const std::string& timestamp, const WriteOptions& options) {
    const StateSnapshot& p = c.parts;

    // Refuse before writing anything what opening would refuse.
    if (p.original_attribute_file) {
        if (auto ok = validate_attribute_file(*p.original_attribute_file); !ok.ok()) {
            return fail(fmt::format("Erro JSON ({}): {}", project_entry::original_attribute_file, ok.error()));
        }
    }
    if (p.new_attribute_file) {
        if (auto ok = validate_attribute_file(*p.new_attribute_file); !ok.ok()) {
            return fail(fmt::format("Erro JSON ({}): {}", project_entry::new_attribute_file, ok.error()));
        }
    }
    const bool write_pens = !pen_revision_is_identity(*p.pen_revision);
    if (write_pens && services.check_pen_revision) {
        if (auto ok = services.check_pen_revision(*p.pen_revision); !ok.ok()) {
            return fail(fmt::format("Erro JSON ({}): {}", project_entry::pen_revision, ok.error()));
        }
    }

    DelvaManifest manifest;
    manifest.format_version = std::string(kProjectFormatVersion);
    manifest.app_version = std::string(kAppVersion);
    manifest.created_at = timestamp;
    manifest.modified_at = timestamp;
    manifest.properties_file_path = optional_of(p.properties_file_path);
    manifest.original_attributes_path = optional_of(p.original_attributes_path);
    manifest.new_attributes_path = optional_of(p.new_attributes_path);
    manifest.favorites_folder_path = optional_of(c.favorites_folder_path);
    manifest.original_pen_table = optional_of(p.original_pen_table);
    manifest.new_pen_table = optional_of(p.new_pen_table);
    manifest.applied_favorites = *p.applied_favorites;
    manifest.propagate_revision = c.propagate_revision;

    DELVA_TRY(ArchiveWriter writer, ArchiveWriter::create(options));
    namespace e = project_entry;
    DELVA_TRY_VOID(writer.add(e::manifest, json::to_pretty(manifest)));
    DELVA_TRY_VOID(writer.add(e::properties, pretty_items(*p.properties)));
    DELVA_TRY_VOID(writer.add(e::original_attributes, pretty_items(*p.original_attributes)));
    DELVA_TRY_VOID(writer.add(e::new_attributes, pretty_items(*p.new_attributes)));
    DELVA_TRY_VOID(writer.add(e::type_mappings, pretty_items(*p.type_mappings)));
    DELVA_TRY_VOID(writer.add(e::value_mappings, pretty_items(*p.value_mappings)));
    DELVA_TRY_VOID(writer.add(e::granular_replacements, serialize_granular_replacements_pretty(*p.granular_replacements)));
    if (p.original_attribute_file) {
        DELVA_TRY_VOID(writer.add(e::original_attribute_file, streamed([&](json::Writer& w) {
                                      json::write(w, attribute_file_without_raw(*p.original_attribute_file));
                                  })));
    }
    if (p.new_attribute_file) {
        DELVA_TRY_VOID(writer.add(e::new_attribute_file,
                                  streamed([&](json::Writer& w) { json::write(w, *p.new_attribute_file); })));
    }
    if (write_pens) {
        DELVA_TRY_VOID(writer.add(e::pen_revision, json::to_pretty(*p.pen_revision)));
    }
    const AttributeRevision& ar = *p.attribute_revision;
    if (!ar.edits.empty() || !ar.fields.empty() || !ar.created.empty()) {
        DELVA_TRY_VOID(writer.add(e::attribute_revision, json::to_pretty(ar)));
    }
    return writer;
}

}  // namespace

Result<std::string, std::string> build_project_archive(const ProjectCapture& capture, const StateServices& services,
                                                       const std::string& timestamp, const WriteOptions& options) {
    DELVA_TRY(ArchiveWriter writer, project_writer(capture, services, timestamp, options));
    return writer.finish();
}

Status write_project_capture(const ProjectCapture& capture, const StateServices& services, const std::string& path,
                             ProjectTimings* timings, const WriteOptions& options) {
    const auto start = Clock::now();
    DELVA_TRY(ArchiveWriter writer, project_writer(capture, services, utc_now_rfc3339(), options));
    // A save killed midway leaves a temporary file that the next start removes by its record.
    DELVA_TRY_VOID(writer.finish_to_file(path, record_for_save("Gravação do projeto")));
    if (timings) {
        // Serialising and compressing overlap on the workers; the whole is the archive's time.
        timings->total_seconds += seconds_since(start);
        timings->archive_seconds = timings->total_seconds;
    }
    return {};
}

void finish_project_save(AppState& state, Mutation& m, const ProjectCapture& capture, const std::string& path) {
    // A new project or another opened while this one was written is not this project: its
    // path and its unsaved flag stay as that command left them.
    if (state.project_epoch(m) != capture.project_epoch) return;
    state.project_path.set(m, std::make_shared<const std::string>(path));
    mark_saved_if_current(state, m, capture.parts.state_id);
}

// --- Opening ---------------------------------------------------------------------------------

namespace {

// --- Reading a long list on the workers ----------------------------------------------------
//
// A {"items": [...]} entry in the layout this program writes has each item start on a line
// of its own, four spaces in, and a raw line break can only be white space between tokens
// (never inside a string), so a cut at "\n    },\n    {" falls between two items, or the
// pieces around it do not read as JSON at all. Each run of items is read as a list nested as
// deep as in the whole text; when every run reads, the runs laid end to end with commas are
// exactly the whole list, and JSON reads one way only, so the items are the ones a single
// pass gives. Any other layout, or any run that fails, is read in one pass, which names the
// fault with its line and column as always.

constexpr std::string_view kItemsHead = "{\n  \"items\": [";
constexpr std::string_view kItemsTail = "\n  ]\n}";
constexpr std::string_view kItemCut = "\n    },\n    {";
constexpr std::size_t kItemRunBytes = std::size_t{512} << 10;

// A {"items": [...]} entry read as it inflates: its text is cut into runs of items as it
// arrives and each run is read on the workers while the next pieces inflate, so that neither
// the text nor a second list of its items is ever held whole. The items go into the list in
// order as their runs are read; the list takes room for the entry's declared size at the
// rate of the first run, so that it is not copied as it grows. When the layout is another
// one the text is kept whole and read in one pass; when a run fails, finish() says so and the
// caller reads the entry again whole in one pass, which names the fault.
template <class T>
class ItemListReader final : public project_archive::PartSink {
public:
    ItemListReader(WorkQueue& queue, unsigned workers, json::MemoryBudget& budget)
        : queue_(queue), limit_(std::max(workers, 1u) + 2), budget_(budget) {}
    ~ItemListReader() override { settle(); }

    void begin(std::optional<std::uint64_t> declared) override {
        settle();
        declared_ = declared.value_or(0);
        pending_.clear();
        from_ = 0;
        head_seen_ = whole_ = failed_ = false;
        runs_.clear();
        next_ = 0;
        items_ = {};
    }

    // The time spent in part(), cutting runs and waiting for them to be read.
    double own_seconds() const { return own_seconds_; }

    void part(std::string& text) override {
        const auto start = Clock::now();
        struct Count {
            double& seconds;
            Clock::time_point start;
            ~Count() { seconds += seconds_since(start); }
        } count{own_seconds_, start};
        if (pending_.empty()) pending_ = std::move(text);
        else pending_.append(text);
        if (whole_) return;
        if (!head_seen_) {
            if (pending_.size() < kItemsHead.size()) return;
            if (!std::string_view(pending_).starts_with(kItemsHead)) {
                whole_ = true;
                return;
            }
            head_seen_ = true;
            from_ = kItemsHead.size();
        }
        for (;;) {
            const std::size_t cut = pending_.size() - from_ > kItemRunBytes + kItemCut.size()
                                        ? pending_.find(kItemCut, from_ + kItemRunBytes)
                                        : std::string::npos;
            if (cut == std::string::npos) break;
            const std::size_t end = cut + kItemCut.find(',');
            dispatch(std::string_view(pending_).substr(from_, end - from_));
            from_ = end + 1;  // past the comma
        }
        // What was cut off goes once it is most of the buffer.
        if (!runs_.empty() && from_ > pending_.size() / 2) {
            pending_.erase(0, from_);
            from_ = 0;
        }
    }

    // The list; or none when the entry is to be read in one pass, with `whole` then its text
    // when it is still here (a short list, another layout), none when it must be read again
    // (a run that failed, an end of another layout).
    std::optional<std::vector<T>> finish(std::optional<std::string>& whole) {
        if (whole_ || !head_seen_) {
            whole = std::move(pending_);
            return std::nullopt;
        }
        const std::string_view rest = std::string_view(pending_).substr(from_);
        if (runs_.empty()) {
            // Nothing was cut into runs, so the buffer still holds the whole text from its head.
            whole = std::move(pending_);
            return std::nullopt;
        }
        if (!rest.ends_with(kItemsTail)) {
            settle();
            return std::nullopt;
        }
        dispatch(rest.substr(0, rest.size() - kItemsTail.size()));
        settle();
        collect();
        if (failed_) return std::nullopt;
        return std::move(items_);
    }

private:
    struct Run {
        std::string text;
        std::size_t bytes = 0;
        std::optional<std::vector<T>> items;
        std::atomic<bool> done{false};
    };

    void dispatch(std::string_view run) {
        Run& r = runs_.emplace_back();
        r.bytes = run.size();
        {
            std::lock_guard lock(spare_mutex_);
            if (!spare_.empty()) {
                r.text = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        r.text.reserve(run.size() + 4);
        r.text.append("[[").append(run).append("]]");
        in_flight_.fetch_add(1);
        queue_.push([&r, this] {
            try {
                auto read = json::from_text<std::vector<std::vector<T>>>(r.text, &budget_);
                if (read.ok() && read->size() == 1 && !(*read)[0].empty()) r.items = std::move((*read)[0]);
            } catch (const std::exception&) {
                r.items.reset();  // read again in one pass, which reports it
            }
            r.text.clear();
            {
                // The text's room goes to a later run.
                std::lock_guard lock(spare_mutex_);
                spare_.push_back(std::move(r.text));
            }
            r.done.store(true);
            in_flight_.fetch_sub(1);
        });
        collect();
        if (in_flight_.load() >= limit_) {
            queue_.wait_until([this] { return in_flight_.load() < limit_; });
            collect();
        }
    }

    // The runs read so far, in order, into the list.
    void collect() {
        while (next_ < runs_.size() && runs_[next_].done.load()) {
            Run& r = runs_[next_];
            if (!r.items) failed_ = true;
            if (!failed_) {
                if (items_.capacity() == 0 && declared_ > 0) {
                    // Room at the first run's rate of items per byte, and a little more.
                    const double per_byte =
                        static_cast<double>(r.items->size()) / static_cast<double>(std::max<std::size_t>(r.bytes, 1));
                    items_.reserve(static_cast<std::size_t>(per_byte * static_cast<double>(declared_) * 1.03) + 16);
                }
                if (items_.size() + r.items->size() > items_.capacity()) {
                    items_.reserve(items_.size() + r.items->size() + items_.size() / 8);
                }
                std::move(r.items->begin(), r.items->end(), std::back_inserter(items_));
            }
            r.items.reset();
            ++next_;
        }
    }

    // Waits for the runs still being read (they hold this reader's runs).
    void settle() {
        queue_.wait_until([this] { return in_flight_.load() == 0; });
    }

    WorkQueue& queue_;
    const std::size_t limit_;
    json::MemoryBudget& budget_;
    std::uint64_t declared_ = 0;
    std::string pending_;
    std::size_t from_ = 0;  // where the text not yet cut into runs starts in pending_
    bool head_seen_ = false;
    bool whole_ = false;
    bool failed_ = false;
    std::deque<Run> runs_;  // stable addresses for the workers
    std::size_t next_ = 0;  // the first run not yet in the list
    std::atomic<std::size_t> in_flight_{0};
    std::vector<T> items_;
    double own_seconds_ = 0;
    std::mutex spare_mutex_;
    std::vector<std::string> spare_;  // the room of texts already read, for the next runs
};

// One entry after the manifest: whether it may be absent, and how its text becomes its part
// of the contents (each job fills a part of its own, so the jobs can run at once).
struct EntryJob {
    std::string_view name;
    bool optional = false;
    std::function<Status(std::string_view text)> parse;  // fails with the full message
    // A long list instead reads itself as it inflates, on the same workers: it answers the
    // reading's failure, if any, and sets the outcome of the parse otherwise.
    std::function<std::optional<std::string>(ArchiveReader&, WorkQueue&, std::optional<Status>& outcome)> stream;
};

// Reads an entry's text as a T into `into`, charging the archive's parse budget.
template <class T>
std::function<Status(std::string_view)> record_into(ArchiveReader& reader, std::string_view entry, T& into) {
    return [&reader, entry, &into](std::string_view text) -> Status {
        auto parsed = json::from_text<T>(text, &reader.parse_budget());
        if (!parsed.ok()) return fail(entry_failure(entry, parsed.error(), reader.limits()));
        into = std::move(parsed).value();
        return {};
    };
}

template <class List>
EntryJob list_into(std::string_view entry, List& into) {
    using Item = typename decltype(List::items)::value_type;
    EntryJob job{entry, false, nullptr, nullptr};
    job.stream = [entry, &into](ArchiveReader& reader, WorkQueue& queue,
                                std::optional<Status>& outcome) -> std::optional<std::string> {
        std::optional<std::string> whole;
        try {
            ItemListReader<Item> sink(queue, host::default_worker_count(), reader.parse_budget());
            const auto start = Clock::now();
            Status read = reader.read_parts(entry, sink, queue);
            t_inflate_seconds += seconds_since(start) - sink.own_seconds();
            if (!read.ok()) return read.error();
            if (auto items = sink.finish(whole)) {
                into = List{std::move(*items)};
                outcome = Status{};
                return std::nullopt;
            }
            // A run stopped by the spent budget: reading the entry again would only spend more.
            if (reader.parse_budget().spent()) {
                outcome = Status(fail(budget_failure(entry, reader.limits())));
                return std::nullopt;
            }
            // In one pass, which names a fault at its line and column.
            if (!whole) {
                const auto again = Clock::now();
                auto text = reader.read_text(entry, queue);
                t_inflate_seconds += seconds_since(again);
                if (!text.ok()) return std::move(text).error();
                whole = std::move(text).value();
            }
            outcome = record_into(reader, entry, into)(*whole);
        } catch (const std::exception& ex) {
            outcome = Status(fail(processing_error(entry, ex.what())));
        }
        return std::nullopt;
    };
    return job;
}

Result<ProjectContents, std::string> read_contents(ArchiveReader& reader, const StateServices& services) {
    namespace e = project_entry;
    ProjectContents c;
    DELVA_TRY(c.manifest, read_record<DelvaManifest>(reader, e::manifest));

    auto major = parse_format_major(c.manifest.format_version);
    if (!major) return fail(fmt::format("Versão do formato .Delva inválida: «{}»", c.manifest.format_version));
    if (*major > kCurrentFormatMajor) {
        return fail(fmt::format(
            "Este projecto foi gravado pelo Delva {} (formato {}), mais recente do que esta versão (4.2.0, formato {}): "
            "actualize o Delva para o abrir",
            c.manifest.app_version, c.manifest.format_version, kProjectFormatVersion));
    }

    PropertyList properties;
    AttributeList original;
    AttributeList fresh_side;
    TypeMappingList types;
    ValueMappingList values;
    std::optional<PenRevision> pen;
    std::optional<AttributeRevision> attr;
    auto checked_file = [&reader](std::string_view entry, std::optional<AttributeFile>& into) {
        return [&reader, entry, &into](std::string_view text) -> Status {
            auto parsed = json::from_text<AttributeFile>(text, &reader.parse_budget());
            if (!parsed.ok()) return fail(entry_failure(entry, parsed.error(), reader.limits()));
            if (auto ok = validate_attribute_file(*parsed); !ok.ok()) return fail(processing_error(entry, ok.error()));
            into = std::move(parsed).value();
            return {};
        };
    };
    std::vector<EntryJob> jobs = {
        list_into(e::properties, properties),
        list_into(e::original_attributes, original),
        list_into(e::new_attributes, fresh_side),
        {e::type_mappings, false, record_into(reader, e::type_mappings, types)},
        {e::value_mappings, false, record_into(reader, e::value_mappings, values)},
        {e::granular_replacements, false, record_into(reader, e::granular_replacements, c.granular_replacements)},
        {e::original_attribute_file, true, checked_file(e::original_attribute_file, c.original_attribute_file)},
        {e::new_attribute_file, true, checked_file(e::new_attribute_file, c.new_attribute_file)},
        {e::pen_revision, true, record_into(reader, e::pen_revision, pen)},
        {e::attribute_revision, true, record_into(reader, e::attribute_revision, attr)},
    };

    // Entries are inflated one after another (each on all workers). A long list is read in
    // runs on the same workers as it inflates; any other entry is parsed on a worker while the
    // next ones inflate, and its text let go as soon as it is parsed. The first failure in
    // entry order is the one reported, as if they had been read one by one.
    std::vector<std::optional<Status>> outcome(jobs.size());
    std::optional<std::pair<std::size_t, std::string>> read_failed;  // the entry, its failure
    {
        WorkQueue queue(host::default_worker_count());
        for (std::size_t k = 0; k < jobs.size(); ++k) {
            if (jobs[k].optional && !reader.has(jobs[k].name)) continue;
            if (jobs[k].stream) {
                if (auto failed = jobs[k].stream(reader, queue, outcome[k])) {
                    read_failed.emplace(k, std::move(*failed));
                    break;
                }
                continue;
            }
            const auto start = Clock::now();
            auto text = reader.read_text(jobs[k].name, queue);
            t_inflate_seconds += seconds_since(start);
            if (!text.ok()) {
                read_failed.emplace(k, std::move(text).error());
                break;
            }
            auto shared = std::make_shared<std::string>(std::move(text).value());
            queue.push([&job = jobs[k], &slot = outcome[k], shared]() mutable {
                try {
                    slot = job.parse(*shared);
                } catch (const std::exception& ex) {
                    slot = Status(fail(processing_error(job.name, ex.what())));
                }
                shared.reset();
            });
        }
        queue.wait();
    }
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        if (read_failed && read_failed->first == k) return fail(std::move(read_failed->second));
        if (outcome[k] && !outcome[k]->ok()) return fail(outcome[k]->error());
        if (jobs[k].name == e::pen_revision) {
            c.pen_revision = pen ? std::move(*pen) : PenRevision{};
            if (services.check_pen_revision) {
                if (auto ok = services.check_pen_revision(c.pen_revision); !ok.ok()) {
                    return fail(processing_error(e::pen_revision, ok.error()));
                }
            }
        }
    }

    c.properties = std::move(properties.items);
    c.original_attributes = std::move(original.items);
    c.new_attributes = std::move(fresh_side.items);
    c.type_mappings = std::move(types.items);
    c.value_mappings = std::move(values.items);
    // The original side never keeps raw texts, whatever an archive holds.
    if (c.original_attribute_file) c.original_attribute_file = attribute_file_without_raw(*c.original_attribute_file);

    c.attribute_revision = attr ? std::move(*attr) : AttributeRevision{};
    if (c.new_attribute_file && services.prune_attribute_revision) {
        c.attribute_revision = services.prune_attribute_revision(std::move(c.attribute_revision), *c.new_attribute_file);
    }
    return c;
}

}  // namespace

Result<ProjectContents, std::string> read_project_archive(const std::filesystem::path& path,
                                                          const StateServices& services, ProjectTimings* timings) {
    const auto start = Clock::now();
    t_inflate_seconds = 0;
    DELVA_TRY(ArchiveReader reader, ArchiveReader::open(path));
    auto contents = read_contents(reader, services);
    if (timings) {
        timings->archive_seconds += t_inflate_seconds;
        timings->total_seconds += seconds_since(start);
    }
    return contents;
}

Result<ProjectContents, std::string> read_project_bytes(std::string bytes, const StateServices& services) {
    DELVA_TRY(ArchiveReader reader, ArchiveReader::open_bytes(std::move(bytes)));
    return read_contents(reader, services);
}

void install_project(AppState& s, Mutation& m, ProjectContents c, std::string path) {
    auto propagate = c.manifest.propagate_revision.value_or(true);
    install_together(m,
                     assign(s.original_side.attributes, shared_value(std::move(c.original_attributes))),
                     assign(s.new_side.attributes, shared_value(std::move(c.new_attributes))),
                     assign(s.original_side.file, shared_optional(std::move(c.original_attribute_file))),
                     assign(s.new_side.file, shared_optional(std::move(c.new_attribute_file))),
                     assign(s.original_side.pen_table, shared_optional(c.manifest.original_pen_table)),
                     assign(s.new_side.pen_table, shared_optional(c.manifest.new_pen_table)),
                     assign(s.pen_revision, shared_value(std::move(c.pen_revision))),
                     assign(s.attribute_revision, shared_value(std::move(c.attribute_revision))),
                     assign(s.properties, shared_value(std::move(c.properties))),
                     assign(s.meaning_index_cache, nullptr),
                     assign(s.type_mappings, shared_value(std::move(c.type_mappings))),
                     assign(s.value_mappings, shared_value(std::move(c.value_mappings))),
                     assign(s.granular_replacements, shared_value(std::move(c.granular_replacements))),
                     assign(s.applied_favorites, shared_value(std::move(c.manifest.applied_favorites))),
                     assign(s.properties_file_path, shared_optional(std::move(c.manifest.properties_file_path))),
                     assign(s.original_side.path, shared_optional(std::move(c.manifest.original_attributes_path))),
                     assign(s.new_side.path, shared_optional(std::move(c.manifest.new_attributes_path))),
                     assign(s.favorites_folder_path, shared_optional(std::move(c.manifest.favorites_folder_path))),
                     assign(s.project_path, shared_value(std::move(path))),
                     assign(s.propagate_revision, shared_value(propagate)),
                     assign(s.last_search, shared_value<LastSearch>()),
                     assign(s.search_results, shared_value<std::vector<SearchResult>>()),
                     assign(s.processing_stats, nullptr));
    begin_other_project(s, m);
}

void remember_save_timings(const ProjectTimings& t) {
    std::lock_guard lock(g_timings_mutex);
    g_last_save = t;
}

void remember_open_timings(const ProjectTimings& t) {
    std::lock_guard lock(g_timings_mutex);
    g_last_open = t;
}

ProjectTimings last_save_timings() {
    std::lock_guard lock(g_timings_mutex);
    return g_last_save;
}

ProjectTimings last_open_timings() {
    std::lock_guard lock(g_timings_mutex);
    return g_last_open;
}

}  // namespace delva

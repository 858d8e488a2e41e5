#include "engine/export_xml.hpp"

#include <string.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <numeric>
#include <set>
#include <system_error>
#include <tuple>

#include <fmt/format.h>
#include <utf8proc.h>

#include "engine/attribute_key.hpp"
#include "engine/revision.hpp"
#include "engine/xml_rewrite.hpp"
#include "host/core/host.hpp"
#include "host/core/log.hpp"
#include "parsers/xml_reader.hpp"
#include "state/app_state.hpp"
#include "util/files.hpp"
#include "util/lower_case.hpp"
#include "util/numbers.hpp"
#include "util/work_queue.hpp"

namespace delva {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "delva_lib::commands::revision";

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

// --- Pens -----------------------------------------------------------------------------------

bool names_are(std::span<const std::string_view> names, std::initializer_list<std::string_view> expected) {
    return std::equal(names.begin(), names.end(), expected.begin(), expected.end());
}

// "Pen12" or "Pen 12": the names Archicad gives pens by number, which follow the pen's new
// position. Any other name is the user's own ("Pencil", "Pendente", "pen 7").
bool is_numbered_pen_name(std::string_view text) {
    std::string_view t = xml::trim(text);
    if (!t.starts_with("Pen")) return false;
    t.remove_prefix(3);
    if (t.starts_with(' ')) t.remove_prefix(1);
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The pen number of `position` under the slots: the slot's pen, or the position's own past the
// end of the list.
std::uint32_t pen_shown_at(const std::vector<std::uint32_t>& slots, std::uint32_t position) {
    return position - 1 < slots.size() ? slots[position - 1] : position;
}

// --- References -----------------------------------------------------------------------------

struct ReferenceRow {
    AttributeFamily kind;
    std::vector<std::string_view> names;
    std::optional<AttributeFamily> target;  // none: a pen
};

std::vector<ReferenceRow> make_reference_rows() {
    using F = AttributeFamily;
    const std::optional<F> pen;
    std::vector<ReferenceRow> rows = {
        {F::LayerCombinations, {"LayerIndex"}, F::Layers},
        {F::Fills, {"PaintedPenIndex"}, pen},
        {F::Surfaces, {"FillIndex"}, F::Fills},
        {F::Surfaces, {"FillColor"}, pen},
        {F::BuildingMaterials, {"CutFill"}, F::Fills},
        {F::BuildingMaterials, {"CutFillPen"}, pen},
        {F::BuildingMaterials, {"CutFillBackgroundPen"}, pen},
        {F::BuildingMaterials, {"CutMaterial"}, F::Surfaces},
        {F::Composites, {"SkinFaceLine", "LineType"}, F::LineTypes},
        {F::Composites, {"SkinFaceLine", "Pen"}, pen},
        {F::Composites, {"Skin", "EndFacePen"}, pen},
        {F::Composites, {"Skin", "BuildingMaterialIndex"}, F::BuildingMaterials},
    };
    // The hatch entries of a profile's drawing.
    const std::vector<std::string_view> hatch = {"ProfileVectorImage", "VectorImageData", "Objects",
                                                 "hatchObjectsTable", "hatchObjectsEntry"};
    const std::pair<std::vector<std::string_view>, std::optional<F>> hatch_rows[] = {
        {{"FillIdx"}, F::Fills},
        {{"FillBkgPen"}, pen},
        {{"BuildMatIdx"}, F::BuildingMaterials},
        {{"SurfaceIndex"}, F::Surfaces},
        {{"ContourLineType"}, F::LineTypes},
        // The attribute XML spells it with three t.
        {{"ExtendedPen", "PenAtttributeIndex"}, pen},
    };
    for (const auto& [tail, target] : hatch_rows) {
        std::vector<std::string_view> names = hatch;
        names.insert(names.end(), tail.begin(), tail.end());
        rows.push_back({F::Profiles, std::move(names), target});
    }
    const std::vector<std::string_view> edge = {"ProfileVectorImage", "EdgeOverrideData"};
    // "OuerPen", as the attribute XML has it.
    const std::pair<std::string_view, std::optional<F>> edge_rows[] = {
        {"OuerPen", pen}, {"InnerPen", pen}, {"InnerLineType", F::LineTypes}, {"OuterLineType", F::LineTypes}};
    for (const auto& [last, target] : edge_rows) {
        std::vector<std::string_view> names = edge;
        names.push_back(last);
        rows.push_back({F::Profiles, std::move(names), target});
    }
    const std::pair<std::string_view, std::optional<F>> mep_rows[] = {
        {"Material", F::Surfaces},          {"InsulationMaterial", F::Surfaces}, {"FillPattern", F::Fills},
        {"CenterLineType", F::LineTypes},   {"SchematicLineType", F::LineTypes}, {"FillColor", pen},
        {"FillBgColor", pen},               {"ContourColor", pen},               {"CenterLineColor", pen},
        {"SchematicLineColor", pen}};
    for (const auto& [name, target] : mep_rows) rows.push_back({F::MepSystems, {name}, target});
    return rows;
}

// The rows of each family, so a site is compared with its own family's rows only.
const std::vector<ReferenceRow>& reference_rows(AttributeFamily family) {
    static const auto by_family = [] {
        std::array<std::vector<ReferenceRow>, kNamedAttributeFamilies.size() + 1> out;
        for (ReferenceRow& row : make_reference_rows()) out[static_cast<std::size_t>(row.kind)].push_back(std::move(row));
        return out;
    }();
    return by_family[static_cast<std::size_t>(family)];
}

const ReferenceRow* reference_row(const AttributeKind& kind, std::span<const std::string_view> names) {
    for (const ReferenceRow& row : reference_rows(kind.family)) {
        if (std::equal(names.begin(), names.end(), row.names.begin(), row.names.end())) return &row;
    }
    return nullptr;
}

bool has_reference_rows(const AttributeKind& kind) { return !reference_rows(kind.family).empty(); }

// --- Export plan ----------------------------------------------------------------------------

bool holds(const RevisedIndices& indices, const AttributeKind& kind, std::uint32_t index) {
    auto it = indices.find(kind);
    return it != indices.end() && it->second.count(index) > 0;
}

bool has_drawing_objects(std::string_view raw) {
    return raw.find("nObject=\"") != std::string_view::npos && raw.find("nObject=\"0\"") == std::string_view::npos;
}

// --- Locations ------------------------------------------------------------------------------

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t slash = path.find('/', begin);
        out.push_back(path.substr(begin, slash == std::string_view::npos ? std::string_view::npos : slash - begin));
        if (slash == std::string_view::npos) return out;
        begin = slash + 1;
    }
}

// Component by component: "/" sorts before every byte a component can hold.
bool location_less(const std::string& a, const std::string& b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] == b[i]) continue;
        if (a[i] == '/' || b[i] == '/') return a[i] == '/';
        return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
}

std::string with_slashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Element text with its references decoded; none for markup or a reference to anything but
// the five entities and characters.
std::optional<std::string> decode_xml_text(std::string_view text) {
    xml::Reader reader(text);
    std::string out;
    for (;;) {
        const xml::Event& ev = reader.next();
        switch (ev.kind) {
            case xml::EventKind::Text: xml::append_text(out, ev.text); break;
            case xml::EventKind::Reference:
                if (ev.ref == xml::RefKind::Unknown) return std::nullopt;
                out.append(ev.text);
                break;
            case xml::EventKind::End: return out;
            default: return std::nullopt;
        }
    }
}

// The first `needle` in `text` from `from` on. Faster than string_view::find on XML, whose
// every "<" would start a comparison there.
std::size_t find_text(std::string_view text, std::string_view needle, std::size_t from = 0) {
    if (from > text.size()) return std::string_view::npos;
    const void* at = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) : std::string_view::npos;
}

// Adds the usable locations (backslashes made "/") of the `Location` elements of `text` that
// stand alone on their line, in the order met. Only a line holding "<Location>" can be one.
void add_locations(std::string_view text, std::vector<std::string>& out) {
    constexpr std::string_view kOpen = "<Location>", kClose = "</Location>";
    for (std::size_t at = find_text(text, kOpen); at != std::string_view::npos;) {
        const std::size_t newline = text.rfind('\n', at);
        const std::size_t begin = newline == std::string_view::npos ? 0 : newline + 1;
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        at = find_text(text, kOpen, end);

        std::string_view l = text.substr(begin, end - begin);
        if (l.ends_with('\r')) l.remove_suffix(1);
        l = xml::trim(l);
        if (l.size() < kOpen.size() + kClose.size() || !l.starts_with(kOpen) || !l.ends_with(kClose)) continue;
        auto decoded = decode_xml_text(l.substr(kOpen.size(), l.size() - kOpen.size() - kClose.size()));
        if (!decoded) continue;
        std::string location = with_slashes(std::move(*decoded));
        if (is_usable_location(location)) out.push_back(std::move(location));
    }
}

std::vector<std::string> sorted_locations(std::vector<std::string> locations) {
    std::sort(locations.begin(), locations.end(), location_less);
    locations.erase(std::unique(locations.begin(), locations.end()), locations.end());
    return locations;
}

// Adds what stands between each `<RoomCategory …` and the `</RoomCategory>` after it. False
// when a category opened in `text` does not end in it.
bool add_zone_blocks(std::string_view text, std::vector<std::string_view>& out) {
    constexpr std::string_view kOpen = "<RoomCategory ", kClose = "</RoomCategory>";
    for (std::size_t at = find_text(text, kOpen); at != std::string_view::npos;) {
        const std::size_t end = find_text(text, kClose, at + kOpen.size());
        if (end == std::string_view::npos) return false;
        out.push_back(text.substr(at + kOpen.size(), end - at - kOpen.size()));
        at = find_text(text, kOpen, end + kClose.size());
    }
    return true;
}

std::optional<fs::path> source_folder_of(const std::optional<std::string>& source_path) {
    if (!source_path || source_path->empty()) return std::nullopt;
    fs::path folder = fs::path(*source_path).parent_path();
    if (folder.empty()) return std::nullopt;
    return folder;
}

bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// Letters and digits of any script.
bool is_alphanumeric(utf8proc_int32_t cp) {
    switch (utf8proc_category(cp)) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO: return true;
        default: return false;
    }
}

}  // namespace

std::string write_attribute_document(const XmlHeader& header, const std::vector<XmlGroup>& groups,
                                     const std::vector<ExportedAttribute>& attributes) {
    return document_text(header, groups, attributes);
}

std::optional<std::string> pen_field_text(std::uint32_t position, const PenEdit* edit,
                                          std::span<const std::string_view> names, std::string_view text) {
    if (names_are(names, {"Index"})) return std::to_string(position);
    if (names.size() == 2 && names[0] == "RGBColor") {
        if (!edit || !edit->color) return std::nullopt;
        const Color& c = *edit->color;
        // 16 bits per channel in the file: 255 is 65535.
        if (names[1] == "Red") return std::to_string(std::uint32_t{c.r} * 257);
        if (names[1] == "Green") return std::to_string(std::uint32_t{c.g} * 257);
        if (names[1] == "Blue") return std::to_string(std::uint32_t{c.b} * 257);
        return std::nullopt;
    }
    if (names_are(names, {"Width"})) {
        if (!edit || !edit->width) return std::nullopt;
        return format_fixed_trimmed(*edit->width, 4);
    }
    if (names_are(names, {"Description"})) {
        if (!edit || !edit->description) return std::nullopt;
        return *edit->description;
    }
    if (names_are(names, {"Name"}) && is_numbered_pen_name(text)) return fmt::format("Pen{}", position);
    return std::nullopt;
}

std::string rewrite_pen_table(std::string_view text, std::uint32_t table, const PenRevision& revision) {
    struct Span {
        std::size_t begin, end;
    };
    std::vector<Span> spans;
    std::optional<std::size_t> content_begin, content_end;
    std::size_t pen_begin = 0;
    {
        xml::Reader reader(text);
        for (bool reading = true; reading;) {
            const xml::Event& ev = reader.next();
            const auto& open = reader.open_elements();
            const bool in_pens = open.size() >= 2 && open[1] == "Pens";
            switch (ev.kind) {
                case xml::EventKind::StartTag:
                    if (in_pens && open.size() == 2) content_begin = ev.end;
                    if (in_pens && open.size() == 3 && open[2] == "Pen") pen_begin = ev.begin;
                    break;
                case xml::EventKind::EndTag:
                    if (in_pens && open.size() == 3 && open[2] == "Pen") spans.push_back({pen_begin, ev.end});
                    if (in_pens && open.size() == 2) content_end = ev.begin;
                    break;
                case xml::EventKind::End:
                case xml::EventKind::Error: reading = false; break;
                default: break;
            }
        }
    }
    // A table whose pens could not be read to their end is left as it is rather than cut.
    if (!content_begin || !content_end || spans.empty() || *content_end < *content_begin) return std::string(text);

    std::unordered_map<std::uint32_t, std::size_t> by_index;  // a later pen of one index wins
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const FieldMap fields = flatten_xml_fields(text.substr(spans[i].begin, spans[i].end - spans[i].begin));
        auto it = fields.find("Index#0");
        if (it == fields.end()) continue;
        if (auto index = parse_u32(it->second)) by_index[*index] = i;
    }
    PenEditsByPen edits;
    for (const PenEdit& e : revision.edits) {
        if (e.table == table) edits[e.pen] = &e;
    }

    auto piece = [text](std::size_t begin, std::size_t end) { return text.substr(begin, end - begin); };
    const std::string_view prefix = piece(*content_begin, spans.front().begin);
    const std::string_view separator = spans.size() >= 2 ? piece(spans[0].end, spans[1].begin) : prefix;
    const std::string_view suffix = piece(spans.back().end, *content_end);

    std::string out;
    out.reserve(text.size() + 64);
    out.append(text.substr(0, *content_begin));
    out.append(prefix);
    bool first = true;
    for (std::uint32_t position = 1; position <= 255; ++position) {
        const std::uint32_t pen = pen_shown_at(revision.slots, position);
        auto found = by_index.find(pen);
        if (found == by_index.end()) continue;
        auto edit = edits.find(pen);
        const PenEdit* pen_edit = edit == edits.end() ? nullptr : edit->second;
        const Span& span = spans[found->second];
        if (!first) out.append(separator);
        first = false;
        out.append(rewrite_xml(piece(span.begin, span.end), [&](const XmlFieldSite& site) {
            return pen_field_text(position, pen_edit, site.names, site.text);
        }));
    }
    out.append(suffix);
    out.append(text.substr(*content_end));
    return out;
}

std::optional<std::string> reference_field_text(const ReferringAttribute& attribute,
                                                std::span<const std::string_view> names, std::string_view text,
                                                bool written_by_revision, const ExportMoves& moves,
                                                const RevisedIndices& indices, std::vector<std::string>& warnings) {
    const ReferenceRow* row = reference_row(attribute.kind, names);
    if (!row) return std::nullopt;
    const auto value = parse_i64(xml::trim(text));
    if (!value || *value <= 0) return std::nullopt;
    // Indices are 32-bit: a larger number names nothing and moves nowhere.
    const bool in_range = *value <= std::int64_t{UINT32_MAX};
    const auto number = static_cast<std::uint32_t>(in_range ? *value : 0);
    if (!row->target) {
        if (written_by_revision || !in_range) return std::nullopt;
        auto moved = moves.pens.find(number);
        if (moved == moves.pens.end()) return std::nullopt;
        return std::to_string(moved->second);
    }
    const AttributeKind target{*row->target};
    const IndexMoves* kind_moves = nullptr;
    if (auto it = moves.kinds.find(target); it != moves.kinds.end() && !written_by_revision) kind_moves = &it->second;
    std::optional<std::uint32_t> moved;
    if (kind_moves && in_range) {
        if (auto it = kind_moves->find(number); it != kind_moves->end()) moved = it->second;
    }
    const std::uint32_t named = moved.value_or(number);
    if (!in_range || !holds(indices, target, named)) {
        warnings.push_back(fmt::format("{} {} «{}» refere {} {} que não existe", attribute_kind_label(attribute.kind),
                                       attribute.index, attribute.name, attribute_kind_label(target), *value));
    }
    if (!moved) return std::nullopt;
    return std::to_string(*moved);
}

namespace {

// The reference rewrite of one text, or none when it replaces nothing.
std::optional<std::string> rewritten_references(std::string_view text, const ReferringAttribute& attribute,
                                                const RevisedPaths& written, const ExportMoves& moves,
                                                const RevisedIndices& indices, std::vector<std::string>& warnings) {
    if (!has_reference_rows(attribute.kind)) return std::nullopt;
    const std::vector<XmlReplacement> replacements = collect_xml_replacements(text, [&](const XmlFieldSite& site) {
        const bool wrote = !written.empty() && written.count(std::string(site.path)) > 0;
        return reference_field_text(attribute, site.names, site.text, wrote, moves, indices, warnings);
    });
    if (replacements.empty()) return std::nullopt;
    return apply_xml_replacements(text, replacements);
}

}  // namespace

ReferenceRewrite rewrite_references(std::string_view text, const ReferringAttribute& attribute,
                                    const RevisedPaths& written, const ExportMoves& moves,
                                    const RevisedIndices& indices) {
    ReferenceRewrite out;
    std::optional<std::string> rewritten = rewritten_references(text, attribute, written, moves, indices, out.warnings);
    out.text = rewritten ? std::move(*rewritten) : std::string(text);
    return out;
}

namespace {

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

// What the document's lines and zone categories hold. They are those of its attributes:
// every other line is markup of its own with escaped values, and each attribute starts on a
// line of its own, so the attributes can be read one by one (and at once).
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
                                        const AttributeRevision& revision) {
    for (const XmlAttribute& a : file.attributes) {
        if (a.raw.empty()) {
            return fail(
                "O XML dos atributos novos não tem o conteúdo original (projecto guardado numa versão anterior): "
                "volte a carregar o XML novo");
        }
    }
    RevisedExport out;
    // What the file itself gives is looked up while the revision is applied.
    auto looked_up = std::async(std::launch::async, [&] {
        out.moves.pens = pen_position_moves({}, pens.slots);
        out.moves.kinds = attribute_index_moves(file.attributes, {}, revision.edits);
        out.loaded.reserve(file.attributes.size());
        for (const XmlAttribute& a : file.attributes) out.loaded[{a.kind, a.index}] = &a;
    });
    auto applied = apply_field_edits(revision, file);
    looked_up.get();
    if (!applied.ok()) return fail(std::move(applied).error().message);
    out.revised = std::move(applied).value();
    for (const XmlAttribute& a : out.revised.file.attributes) {
        out.repeated = !out.indices[a.kind].insert(a.index).second || out.repeated;
    }
    return out;
}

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
                        WorkQueue& queue, unsigned workers, RewriteProgress* progress = nullptr) {
    const RevisedAttributeFile& revised = r.revised;
    const std::vector<XmlAttribute>& attributes = revised.file.attributes;
    auto rewrite = [&](std::size_t i) {
        const XmlAttribute& a = attributes[i];
        const AttributeOrigin& origin = revised.origins[i];
        Rewritten& w = out[i];
        std::optional<std::string> text;
        if (a.kind == AttributeKind::PenTables && !origin.is_created()) {
            text = rewrite_pen_table(a.raw, *origin.original, pens);
        }
        const std::string_view current = text ? std::string_view(*text) : a.raw.view();
        if (auto references = rewritten_references(current, {a.kind, a.index, a.name}, revised.revised_paths[i],
                                                   r.moves, r.indices, w.warnings)) {
            text = std::move(references);
        }
        // The revised attribute's own text is shared, not copied, when the rewrite left it.
        w.text = text ? SharedText(std::move(*text)) : a.raw;
        if (!origin.is_created()) {
            if (auto found = r.loaded.find({a.kind, *origin.original}); found != r.loaded.end()) {
                w.before = found->second;
                w.unchanged = w.text.shares_bytes_with(w.before->raw) || w.text == w.before->raw;
            }
        }
        w.scan.add(w.text);
    };
    std::uint64_t total = 0;
    for (const XmlAttribute& a : attributes) total += a.raw.size();
    // Several runs per worker, so that one slow run does not leave the others waiting.
    in_runs(
        queue, attributes.size(), std::max<std::uint64_t>(total / (std::uint64_t{workers} * 8), 1),
        [&](std::size_t i) { return attributes[i].raw.size() + 1; },
        [&](std::size_t begin, std::size_t end) {
            struct Finish {
                RewriteProgress* progress;
                std::size_t begin, end;
                ~Finish() {
                    if (progress) progress->finish(begin, end);
                }
            } finish{progress, begin, end};
            for (std::size_t i = begin; i < end; ++i) rewrite(i);
        });
}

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
                                 ExportScope scope) {
    const RevisedAttributeFile& revised = revised_export.revised;
    const std::vector<XmlAttribute>& attributes = revised.file.attributes;
    const ByAttribute<const XmlAttribute*>& loaded = revised_export.loaded;
    AttributeKeySet edited;
    for (const AttributeEdit& e : revision.edits) edited.insert({e.kind, e.original});
    for (const FieldEdit& e : revision.fields) edited.insert({e.kind, e.original});

    struct Planned {
        ExportPlanItem item;
        std::size_t at;  // in `attributes`
        SharedText text;
        DocumentScan scan;
    };
    std::vector<Planned> planned;
    planned.reserve(attributes.size());
    AttributeExportPlan plan;
    std::vector<std::string> reference_warnings;
    AttributeKeySet exported_layers;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const XmlAttribute& a = attributes[i];
        const AttributeOrigin& origin = revised.origins[i];
        Rewritten& r = rewritten[i];

        ExportReason reason = ExportReason::Created;
        if (!origin.is_created()) {
            if (!r.before) continue;
            if (r.unchanged) {
                if (scope == ExportScope::Changes) continue;
                reason = ExportReason::Unchanged;
            } else if (edited.count({a.kind, *origin.original})) {
                reason = ExportReason::Edited;
            } else {
                reason = a.kind == AttributeKind::PenTables ? ExportReason::Pens : ExportReason::References;
            }
        }
        if (reason == ExportReason::Edited && *origin.original != a.index &&
            !holds(revised_export.indices, a.kind, *origin.original)) {
            // An import by index never deletes: the attribute that sat there stays in the template.
            plan.left_behind.push_back({a.kind, *origin.original, r.before->name});
        }
        const ExportAction action = loaded.count({a.kind, a.index}) ? ExportAction::Replace : ExportAction::Append;
        planned.push_back({{a.kind, a.index, a.name, action, reason}, i, r.text, std::move(r.scan)});
        if (a.kind == AttributeKind::Layers) exported_layers.insert({a.kind, a.index});
        if (reason != ExportReason::Unchanged) {
            for (std::string& w : r.warnings) reference_warnings.push_back(std::move(w));
        }
    }
    if (scope == ExportScope::Changes && planned.empty()) return fail("Não há alterações nos atributos novos para exportar");

    // The layers the exported combinations list have to be in the template with the indices
    // the combinations name, so they go along even when unchanged.
    std::unordered_set<std::uint32_t> listed_layers;
    for (const Planned& p : planned) {
        if (p.item.kind != AttributeKind::LayerCombinations) continue;
        std::size_t cursor = 0;
        while (auto layer = next_layer_index(p.text, cursor)) listed_layers.insert(*layer);
    }
    if (!listed_layers.empty()) {
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            const XmlAttribute& a = attributes[i];
            if (a.kind != AttributeKind::Layers || !listed_layers.count(a.index) ||
                exported_layers.count({a.kind, a.index})) {
                continue;
            }
            DocumentScan scan;
            scan.add(a.raw);
            planned.push_back(
                {{a.kind, a.index, a.name, ExportAction::Replace, ExportReason::References}, i, a.raw, std::move(scan)});
            exported_layers.insert({a.kind, a.index});
        }
    }

    // In the order of the revised file; an index that its kind repeats counts at its last place.
    std::vector<std::size_t> keys(planned.size());
    if (revised_export.repeated) {
        ByAttribute<std::size_t> position;
        for (std::size_t i = 0; i < attributes.size(); ++i) position[{attributes[i].kind, attributes[i].index}] = i;
        for (std::size_t k = 0; k < planned.size(); ++k) {
            keys[k] = position.at({planned[k].item.kind, planned[k].item.index});
        }
    } else {
        for (std::size_t k = 0; k < planned.size(); ++k) keys[k] = planned[k].at;
    }
    if (!std::is_sorted(keys.begin(), keys.end())) {
        std::vector<std::size_t> order(planned.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&keys](std::size_t x, std::size_t y) { return keys[x] < keys[y]; });
        std::vector<Planned> sorted;
        sorted.reserve(planned.size());
        for (std::size_t k : order) sorted.push_back(std::move(planned[k]));
        planned = std::move(sorted);
    }

    DocumentParts parts;
    parts.attributes.reserve(planned.size());
    plan.items.reserve(planned.size());
    for (Planned& p : planned) {
        parts.attributes.push_back({p.item.kind, p.item.index, std::move(p.text)});
        plan.items.push_back(std::move(p.item));
        parts.scan.add(std::move(p.scan));
    }

    if (!file.attributes.empty() && revised_export.moves.present() &&
        std::any_of(file.attributes.begin(), file.attributes.end(), [](const XmlAttribute& a) {
            return a.kind == AttributeKind::Profiles && has_drawing_objects(a.raw);
        })) {
        plan.warnings.push_back(
            "Há perfis com objectos de desenho além das tramas, cujas canetas e linhas o Delva não reescreve: "
            "confirme os perfis no Archicad depois de importar");
    }
    std::sort(reference_warnings.begin(), reference_warnings.end());
    reference_warnings.erase(std::unique(reference_warnings.begin(), reference_warnings.end()),
                             reference_warnings.end());
    for (std::string& w : reference_warnings) plan.warnings.push_back(std::move(w));

    parts.plan = std::move(plan);
    return parts;
}

Result<DocumentParts> export_parts(const AttributeFile& file, const RevisedExport& revised, const PenRevision& pens,
                                   const AttributeRevision& revision, ExportScope scope, WorkQueue& queue,
                                   unsigned workers) {
    std::vector<Rewritten> rewritten(revised.revised.file.attributes.size());
    rewrite_attributes(revised, pens, rewritten, queue, workers);
    return plan_parts(file, revised, rewritten, revision, scope);
}

}  // namespace

Result<ExportedDocument> export_attribute_file(const AttributeFile& file, const PenRevision& pens,
                                               const AttributeRevision& revision, ExportScope scope) {
    DELVA_TRY(const RevisedExport revised, revise_for_export(file, pens, revision));
    const unsigned workers = host::default_worker_count();
    WorkQueue queue(workers);
    DELVA_TRY(DocumentParts parts, export_parts(file, revised, pens, revision, scope, queue, workers));
    return ExportedDocument{document_text(file.header, file.groups, parts.attributes), std::move(parts.plan)};
}

bool is_usable_location(std::string_view location) {
    if (location.empty()) return false;
    for (std::string_view c : components(location)) {
        if (c.empty() || c == "." || c == "..") return false;
        // A drive ("C:") or a stream name, and the separators of other systems.
        if (c.find_first_of(":\\") != std::string_view::npos || c.find('\0') != std::string_view::npos) return false;
    }
    return true;
}

std::vector<std::string> referenced_locations(std::string_view document) {
    std::vector<std::string> out;
    add_locations(document, out);
    return sorted_locations(std::move(out));
}

std::optional<std::string> child_element_text(std::string_view text, std::string_view element) {
    const std::string open = fmt::format("<{}>", element);
    const std::string close = fmt::format("</{}>", element);
    const std::size_t begin = text.find(open);
    if (begin == std::string_view::npos) return std::nullopt;
    const std::size_t end = text.find(close, begin + open.size());
    if (end == std::string_view::npos) return std::nullopt;
    auto decoded = decode_xml_text(xml::trim(text.substr(begin + open.size(), end - begin - open.size())));
    if (!decoded) return std::nullopt;
    return std::string(xml::trim(*decoded));
}

std::vector<ZoneStampCandidate> zone_addpars_entries(const std::optional<fs::path>& source_folder) {
    std::vector<ZoneStampCandidate> out;
    if (!source_folder) return out;
    std::error_code ec;
    fs::directory_iterator it(*source_folder / "AddPars", ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec) || type_ec) continue;
        const std::string name = it->path().filename().string();
        if (name.size() < 11 || !name.starts_with("Zone - ") || !name.ends_with(".xml")) continue;
        out.push_back({"AddPars/" + name, name.substr(7, name.size() - 11)});
    }
    std::vector<std::string> keys;
    std::vector<std::size_t> order(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        keys.push_back(lower_case(out[i].label));
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<ZoneStampCandidate> sorted;
    sorted.reserve(out.size());
    for (std::size_t i : order) sorted.push_back(std::move(out[i]));
    return sorted;
}

std::unordered_set<std::string> word_set(std::string_view text) {
    std::unordered_set<std::string> words;
    std::string word;
    const auto* s = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
    auto flush = [&] {
        if (!word.empty()) words.insert(lower_case(word));
        word.clear();
    };
    while (left > 0) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n = utf8proc_iterate(s, left, &cp);
        if (n <= 0) {
            flush();
            n = 1;
        } else if (is_alphanumeric(cp)) {
            word.append(reinterpret_cast<const char*>(s), static_cast<std::size_t>(n));
        } else {
            flush();
        }
        s += n;
        left -= n;
    }
    flush();
    return words;
}

std::optional<std::string> zone_stamp_candidate_rows(const std::vector<ZoneStampCandidate>& candidates,
                                                     std::string_view name, const std::optional<std::string>& stamp) {
    std::optional<std::string> key;
    if (stamp) {
        std::string_view s = *stamp;
        while (s.ends_with(".gsm")) s.remove_suffix(4);
        key = lower_case(s);
    }
    const std::unordered_set<std::string> name_words = word_set(name);
    const ZoneStampCandidate* best = nullptr;
    std::pair<bool, std::size_t> best_score{false, 0};
    for (const ZoneStampCandidate& c : candidates) {
        const bool suffix = key && lower_case(c.label).ends_with(fmt::format(" - {}", *key));
        std::size_t shared = 0;
        for (const std::string& w : word_set(c.label)) shared += name_words.count(w);
        const std::pair<bool, std::size_t> score{suffix, shared};
        if (!best || score > best_score) {
            best = &c;
            best_score = score;
        }
    }
    if (!best) return std::nullopt;
    return best->file;
}

namespace {

// Whether a usable location names a file beside the source.
using PresentBesideSource = std::function<bool(const std::string&)>;

PresentBesideSource present_beside(const std::optional<fs::path>& folder) {
    return [folder](const std::string& location) { return folder && is_file(*folder / location); };
}

// The zone-stamp rows of the zone categories' blocks, in document order.
std::vector<ZoneStampPlan> zone_rows(const std::vector<std::string_view>& blocks,
                                     const std::optional<std::string>& source_path, const PresentBesideSource& present) {
    std::optional<std::vector<ZoneStampCandidate>> candidates;  // listed for the first row
    std::vector<ZoneStampPlan> rows;
    std::unordered_set<std::string> seen;
    for (std::string_view block : blocks) {
        auto location = child_element_text(block, "Location");
        if (!location) continue;
        std::string file = with_slashes(std::move(*location));
        if (!is_usable_location(file)) continue;
        if (present(file)) continue;
        if (!seen.insert(file).second) continue;

        if (!candidates) candidates = zone_addpars_entries(source_folder_of(source_path));
        ZoneStampPlan row;
        if (auto index = child_element_text(block, "Index")) row.index = parse_u32(*index).value_or(0);
        row.name = child_element_text(block, "Name").value_or("");
        row.stamp = child_element_text(block, "StampFileName");
        if (row.stamp && row.stamp->empty()) row.stamp.reset();
        row.file = std::move(file);
        row.candidates = *candidates;
        row.suggested = zone_stamp_candidate_rows(*candidates, row.name, row.stamp);
        rows.push_back(std::move(row));
    }
    return rows;
}

// The missing-files warning for the sorted locations the document names.
std::optional<std::string> missing_warning(const std::vector<std::string>& locations,
                                           const std::vector<ZoneStampPlan>& rows, const PresentBesideSource& present) {
    std::vector<std::string_view> missing;
    for (const std::string& location : locations) {
        if (present(location)) continue;
        if (std::any_of(rows.begin(), rows.end(), [&location](const ZoneStampPlan& r) { return r.file == location; })) {
            continue;
        }
        missing.push_back(location);
    }
    if (missing.empty()) return std::nullopt;
    return fmt::format(
        "Faltam {} ficheiros da pasta AddPars junto do XML de origem (por exemplo «{}»). Para os levar, volte a "
        "carregar o XML a partir da pasta onde o Archicad o exportou",
        missing.size(), missing.front());
}

}  // namespace

std::vector<ZoneStampPlan> read_zone_stamps(std::string_view document, const std::optional<std::string>& source_path) {
    std::vector<std::string_view> blocks;
    add_zone_blocks(document, blocks);
    return zone_rows(blocks, source_path, present_beside(source_folder_of(source_path)));
}

std::optional<std::string> missing_files_warning(std::string_view document, const std::optional<std::string>& source_path,
                                                 const std::vector<ZoneStampPlan>& rows) {
    return missing_warning(referenced_locations(document), rows, present_beside(source_folder_of(source_path)));
}

Status check_zone_stamp_choices(const std::vector<ZoneStampPlan>& rows, const ZoneStampChoices& choices,
                                const std::optional<std::string>& source_path) {
    const std::optional<fs::path> folder = source_folder_of(source_path);
    std::vector<std::string_view> unsatisfied;
    for (const ZoneStampPlan& row : rows) {
        auto chosen = choices.find(row.file);
        const bool satisfied = chosen != choices.end() && is_usable_location(chosen->second) && folder &&
                               is_file(*folder / chosen->second);
        if (!satisfied) unsatisfied.push_back(row.name);
    }
    if (unsatisfied.empty()) return {};
    return fail(fmt::format("Escolha a zona de onde copiar o selo para: {}", fmt::join(unsatisfied, ", ")));
}

namespace {

// One parameter file copied into its temporary file beside the target, not yet added to a batch.
struct StagedCopy {
    fs::path from;
    fs::path to;
    files::AtomicFile file;
};

// What the copy of one location reads beside the source, before anything is written.
struct CopySource {
    fs::path from;
    fs::path to;
    bool copied = false;                  // false: nothing to copy for this location
    std::optional<std::string> failure;   // before the copy's folder is made
    std::optional<Result<std::string, std::string>> bytes;  // read ahead, when small enough
};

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

// The sources of the parameter files the locations name, and of the chosen zone stamps under
// the names the document gives them, looked up and read beside the source on the queue's
// workers. Nothing is written.
std::vector<CopySource> read_copy_sources(const std::vector<std::string>& locations,
                                          const std::optional<std::string>& source_path, const fs::path& target,
                                          const ZoneStampChoices& choices, WorkQueue& queue) {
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

// The copies of the sources in temporary files beside their targets. The folders are made
// first, and each target is looked up on the workers before one thread makes the temporary
// files: a new file changes its folder, which takes one change at a time and holds every
// lookup of a name it does not know yet. Failure: the first in the locations' order; the
// temporary files go with the copies.
Result<std::vector<StagedCopy>> stage_copies(std::vector<CopySource> sources, WorkQueue& queue) {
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

// Adds the staged copies to the batch in order (they are closed already, so only a batch
// that failed before refuses them); the failure text names the copy's source.
Status add_copies(files::AtomicFileBatch& batch, std::vector<StagedCopy>& copies) {
    for (StagedCopy& c : copies) {
        if (auto added = batch.add(c.to, std::move(c.file)); !added.ok()) {
            return fail(fmt::format("Erro ao copiar {}: {}", c.from.string(), added.error().failure.message));
        }
    }
    return {};
}

std::string not_saved(const fs::path& document, std::string_view message) {
    return fmt::format("Erro ao guardar {}: {}", document.string(), message);
}

// The failure text of a batch's commit whose first `before` files are not copies.
std::string commit_failure(const files::BatchWriteFailure& failure, const std::vector<StagedCopy>& copies,
                           std::size_t before, const fs::path& document) {
    if (failure.index < before) return not_saved(document, failure.failure.message);
    return fmt::format("Erro ao copiar {}: {}", copies.at(failure.index - before).from.string(), failure.failure.message);
}

}  // namespace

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

namespace {

// The parts of the state an export reads, as one moment.
struct ExportInputs {
    std::shared_ptr<const AttributeFile> file;
    std::shared_ptr<const PenRevision> pens;
    std::shared_ptr<const AttributeRevision> revision;
    std::optional<std::string> source_path;
    std::optional<std::string> original_path;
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
            for (std::size_t i = begin; i < end; ++i) found[i] = is_file(*folder / locations[i]) ? 1 : 0;
        });
    present->reserve(locations.size());
    for (std::size_t i = 0; i < locations.size(); ++i) present->emplace(std::move(locations[i]), found[i] != 0);
    return [present, folder](const std::string& location) {
        auto it = present->find(location);
        return it != present->end() ? it->second : is_file(*folder / location);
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
// locations are only likely to stay (a rewritten number can join a line to a `Location`
// line), so they are compared once the document is known.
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

// Writing over the loaded file itself would replace the office's file by a partial one.
Status refuse_loaded_target(const fs::path& path, const ExportInputs& in) {
    for (const std::optional<std::string>& loaded : {in.source_path, in.original_path}) {
        if (loaded && !loaded->empty() && same_file(path, fs::path(*loaded))) {
            return fail("O destino é o próprio XML de atributos carregado: escolha outro ficheiro");
        }
    }
    return {};
}

// The temporary file of the document beside `path`, for a batch.
Result<files::AtomicFile> document_file(const fs::path& path) {
    auto file = files::AtomicFileBatch::stage(path);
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
    std::future<Result<std::vector<StagedCopy>>> copies;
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
    auto document = document_file(path);
    if (!document.ok()) {
        out.early.reset();
        return out;
    }
    out.document.emplace(std::move(document).value());
    out.copies = std::async(std::launch::async, [&in, &path, &choices, locations = out.early->locations, workers] {
        WorkQueue readers(std::max(workers, 2u) - 1);
        return stage_copies(read_copy_sources(locations, in.source_path, path, choices, readers), readers);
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
    DELVA_TRY(const ExportInputs in, export_inputs(state));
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
            return write_early(in, {std::move(ready), revised, rewritten, progress}, path, choices, workers);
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
    std::optional<Result<std::vector<StagedCopy>>> copies;
    if (early && early->early) {
        if (early->streamed_in_order && kept_order) {
            DELVA_TRY_VOID(early->streamed);
            document.emplace(std::move(*early->document));
            streamed = true;
        }
        Result<std::vector<StagedCopy>> staged = early->copies.get();
        if (run.locations == early->early->locations) copies.emplace(std::move(staged));
    }
    early.reset();  // a document streamed in another order goes with it
    if (!document) {
        DELVA_TRY(files::AtomicFile staged, document_file(path));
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
    if (!copies) copies.emplace(stage_copies(std::move(sources), queue));

    // A failed copy leaves the document written, as when it is written before the copies.
    files::AtomicFileBatch batch;
    Result<void, files::BatchWriteFailure> written = batch.add(path, std::move(*document));
    if (written.ok() && !copies->ok()) written = batch.commit();
    if (!written.ok()) return fail(not_saved(path, written.error().failure.message));
    if (!copies->ok()) return fail(std::move(*copies).error());
    DELVA_TRY_VOID(add_copies(batch, copies->value()));
    // What the export worked with is released while the files are flushed.
    auto released = std::async(std::launch::async, [&] {
        rewritten = {};
        revised.reset();
        run.parts.attributes = {};
        run.parts.scan = {};
    });
    written = batch.commit();
    released.get();
    if (!written.ok()) return fail(commit_failure(written.error(), copies->value(), 1, path));
    log::info(kTarget, "XML de atributos exportado: {} ({} atributos)", path.string(), run.parts.plan.items.size());
    return std::move(run.parts.plan);
}

}  // namespace delva

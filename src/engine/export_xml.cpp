#include "engine/export_xml.hpp"

#include <algorithm>
#include <array>
#include <system_error>
#include <tuple>

#include <fmt/format.h>
#include <utf8proc.h>

#include "engine/attribute_key.hpp"
#include "engine/revision.hpp"
#include "engine/xml_rewrite.hpp"
#include "host/core/log.hpp"
#include "parsers/xml_reader.hpp"
#include "state/app_state.hpp"
#include "util/files.hpp"
#include "util/lower_case.hpp"
#include "util/numbers.hpp"

namespace delva {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "delva_lib::commands::revision";

// --- The document ---------------------------------------------------------------------------

void line(std::string& out, int tabs, std::string_view text) {
    out.append(static_cast<std::size_t>(tabs), '\t');
    out.append(text);
    out.push_back('\n');
}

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

RevisedIndices indices_of(const std::vector<XmlAttribute>& attributes) {
    RevisedIndices out;
    for (const XmlAttribute& a : attributes) out[a.kind].insert(a.index);
    return out;
}

bool holds(const RevisedIndices& indices, const AttributeKind& kind, std::uint32_t index) {
    auto it = indices.find(kind);
    return it != indices.end() && it->second.count(index) > 0;
}

struct Planned {
    ExportPlanItem item;
    ExportedAttribute attribute;
};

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

bool location_less(const std::string& a, const std::string& b) {
    const auto ca = components(a);
    const auto cb = components(b);
    return std::lexicographical_compare(ca.begin(), ca.end(), cb.begin(), cb.end());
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
    std::size_t size = 512;
    for (const ExportedAttribute& a : attributes) size += a.text.size() + 40;
    std::string out;
    out.reserve(size);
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
        for (const ExportedAttribute& a : attributes) {
            if (in_group(g, a.kind)) line(out, 3, a.text);
        }
        line(out, 2, "</Attributes>");
    }
    line(out, 1, "</RegisteredAttributes>");
    line(out, 1, "<Folders>");
    for (const XmlGroup& g : groups) {
        bool opened = false;
        for (const ExportedAttribute& a : attributes) {
            if (!in_group(g, a.kind)) continue;
            if (!opened) line(out, 2, fmt::format(R"(<TypeRoot RefID="{}">)", escape_xml_value(g.ref_id)));
            opened = true;
            line(out, 3, fmt::format(R"(<Attribute Idx="{}" />)", a.index));
        }
        if (opened) line(out, 2, "</TypeRoot>");
    }
    line(out, 1, "</Folders>");
    line(out, 0, "</AttributeFile>");
    return out;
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

ReferenceRewrite rewrite_references(std::string_view text, const ReferringAttribute& attribute,
                                    const RevisedPaths& written, const ExportMoves& moves,
                                    const RevisedIndices& indices) {
    ReferenceRewrite out;
    if (!has_reference_rows(attribute.kind)) {
        out.text = std::string(text);
        return out;
    }
    out.text = rewrite_xml(text, [&](const XmlFieldSite& site) {
        const bool wrote = !written.empty() && written.count(std::string(site.path)) > 0;
        return reference_field_text(attribute, site.names, site.text, wrote, moves, indices, out.warnings);
    });
    return out;
}

Result<ExportedDocument> export_attribute_file(const AttributeFile& file, const PenRevision& pens,
                                               const AttributeRevision& revision, ExportScope scope) {
    for (const XmlAttribute& a : file.attributes) {
        if (a.raw.empty()) {
            return fail(
                "O XML dos atributos novos não tem o conteúdo original (projecto guardado numa versão anterior): "
                "volte a carregar o XML novo");
        }
    }

    ExportMoves moves;
    moves.pens = pen_position_moves({}, pens.slots);
    moves.kinds = attribute_index_moves(file.attributes, {}, revision.edits);

    auto applied = apply_field_edits(revision, file);
    if (!applied.ok()) return fail(std::move(applied).error().message);
    const RevisedAttributeFile& revised = applied.value();
    const std::vector<XmlAttribute>& attributes = revised.file.attributes;

    const RevisedIndices revised_indices = indices_of(attributes);
    const RevisedIndices file_indices = indices_of(file.attributes);
    ByAttribute<const XmlAttribute*> loaded;
    for (const XmlAttribute& a : file.attributes) loaded[{a.kind, a.index}] = &a;
    ByAttribute<std::size_t> position;
    for (std::size_t i = 0; i < attributes.size(); ++i) position[{attributes[i].kind, attributes[i].index}] = i;
    AttributeKeySet edited;
    for (const AttributeEdit& e : revision.edits) edited.insert({e.kind, e.original});
    for (const FieldEdit& e : revision.fields) edited.insert({e.kind, e.original});

    std::vector<Planned> planned;
    AttributeExportPlan plan;
    std::vector<std::string> reference_warnings;
    AttributeKeySet exported;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const XmlAttribute& a = attributes[i];
        const AttributeOrigin& origin = revised.origins[i];
        std::string pen_table;
        if (a.kind == AttributeKind::PenTables && !origin.is_created()) {
            pen_table = rewrite_pen_table(a.raw, *origin.original, pens);
        }
        const std::string_view text = a.kind == AttributeKind::PenTables && !origin.is_created() ? pen_table : a.raw.view();
        ReferenceRewrite rewritten =
            rewrite_references(text, {a.kind, a.index, a.name}, revised.revised_paths[i], moves, revised_indices);

        ExportReason reason = ExportReason::Created;
        const XmlAttribute* before = nullptr;
        if (!origin.is_created()) {
            auto found = loaded.find({a.kind, *origin.original});
            if (found == loaded.end()) continue;
            before = found->second;
            if (rewritten.text == before->raw.view()) {
                if (scope == ExportScope::Changes) continue;
                reason = ExportReason::Unchanged;
            } else if (edited.count({a.kind, *origin.original})) {
                reason = ExportReason::Edited;
            } else {
                reason = a.kind == AttributeKind::PenTables ? ExportReason::Pens : ExportReason::References;
            }
        }
        if (reason == ExportReason::Edited && *origin.original != a.index &&
            !holds(revised_indices, a.kind, *origin.original)) {
            // An import by index never deletes: the attribute that sat there stays in the template.
            plan.left_behind.push_back({a.kind, *origin.original, before->name});
        }
        const ExportAction action =
            holds(file_indices, a.kind, a.index) ? ExportAction::Replace : ExportAction::Append;
        planned.push_back({{a.kind, a.index, a.name, action, reason}, {a.kind, a.index, std::move(rewritten.text)}});
        exported.insert({a.kind, a.index});
        if (reason != ExportReason::Unchanged) {
            for (std::string& w : rewritten.warnings) reference_warnings.push_back(std::move(w));
        }
    }
    if (scope == ExportScope::Changes && planned.empty()) return fail("Não há alterações nos atributos novos para exportar");

    // The layers the exported combinations list have to be in the template with the indices
    // the combinations name, so they go along even when unchanged.
    std::unordered_set<std::uint32_t> listed_layers;
    for (const Planned& p : planned) {
        if (p.attribute.kind != AttributeKind::LayerCombinations) continue;
        std::size_t cursor = 0;
        while (auto layer = next_layer_index(p.attribute.text, cursor)) listed_layers.insert(*layer);
    }
    if (!listed_layers.empty()) {
        for (const XmlAttribute& a : attributes) {
            if (a.kind != AttributeKind::Layers || !listed_layers.count(a.index) || exported.count({a.kind, a.index})) {
                continue;
            }
            planned.push_back({{a.kind, a.index, a.name, ExportAction::Replace, ExportReason::References},
                               {a.kind, a.index, a.raw.str()}});
            exported.insert({a.kind, a.index});
        }
    }

    auto position_key = [&position](const ExportPlanItem& item) -> std::size_t {
        auto it = position.find({item.kind, item.index});
        return it == position.end() ? 0 : it->second + 1;
    };
    std::stable_sort(planned.begin(), planned.end(), [&](const Planned& x, const Planned& y) {
        return position_key(x.item) < position_key(y.item);
    });

    std::vector<ExportedAttribute> exported_attributes;
    exported_attributes.reserve(planned.size());
    plan.items.reserve(planned.size());
    for (Planned& p : planned) {
        plan.items.push_back(std::move(p.item));
        exported_attributes.push_back(std::move(p.attribute));
    }

    if (!file.attributes.empty() && moves.present() &&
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

    return ExportedDocument{write_attribute_document(file.header, file.groups, exported_attributes), std::move(plan)};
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
    constexpr std::string_view kOpen = "<Location>", kClose = "</Location>";
    std::vector<std::string> out;
    std::size_t begin = 0;
    while (begin <= document.size()) {
        std::size_t end = document.find('\n', begin);
        if (end == std::string_view::npos) end = document.size();
        std::string_view l = document.substr(begin, end - begin);
        begin = end + 1;
        if (l.ends_with('\r')) l.remove_suffix(1);
        l = xml::trim(l);
        if (l.size() < kOpen.size() + kClose.size() || !l.starts_with(kOpen) || !l.ends_with(kClose)) continue;
        auto text = decode_xml_text(l.substr(kOpen.size(), l.size() - kOpen.size() - kClose.size()));
        if (!text) continue;
        std::string location = with_slashes(std::move(*text));
        if (is_usable_location(location)) out.push_back(std::move(location));
        if (end == document.size()) break;
    }
    std::sort(out.begin(), out.end(), location_less);
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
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

std::vector<ZoneStampPlan> read_zone_stamps(std::string_view document, const std::optional<std::string>& source_path) {
    const std::optional<fs::path> folder = source_folder_of(source_path);
    const std::vector<ZoneStampCandidate> candidates = zone_addpars_entries(folder);
    constexpr std::string_view kOpen = "<RoomCategory ", kClose = "</RoomCategory>";
    std::vector<ZoneStampPlan> rows;
    std::unordered_set<std::string> seen;
    for (std::size_t at = document.find(kOpen); at != std::string_view::npos;) {
        const std::size_t end = document.find(kClose, at + kOpen.size());
        if (end == std::string_view::npos) break;
        const std::string_view block = document.substr(at + kOpen.size(), end - at - kOpen.size());
        at = document.find(kOpen, end + kClose.size());

        auto location = child_element_text(block, "Location");
        if (!location) continue;
        std::string file = with_slashes(std::move(*location));
        if (!is_usable_location(file)) continue;
        if (folder && is_file(*folder / file)) continue;
        if (!seen.insert(file).second) continue;

        ZoneStampPlan row;
        if (auto index = child_element_text(block, "Index")) row.index = parse_u32(*index).value_or(0);
        row.name = child_element_text(block, "Name").value_or("");
        row.stamp = child_element_text(block, "StampFileName");
        if (row.stamp && row.stamp->empty()) row.stamp.reset();
        row.file = std::move(file);
        row.candidates = candidates;
        row.suggested = zone_stamp_candidate_rows(candidates, row.name, row.stamp);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<std::string> missing_files_warning(std::string_view document, const std::optional<std::string>& source_path,
                                                 const std::vector<ZoneStampPlan>& rows) {
    const std::optional<fs::path> folder = source_folder_of(source_path);
    std::vector<std::string> missing;
    for (std::string& location : referenced_locations(document)) {
        if (folder && is_file(*folder / location)) continue;
        if (std::any_of(rows.begin(), rows.end(), [&location](const ZoneStampPlan& r) { return r.file == location; })) {
            continue;
        }
        missing.push_back(std::move(location));
    }
    if (missing.empty()) return std::nullopt;
    return fmt::format(
        "Faltam {} ficheiros da pasta AddPars junto do XML de origem (por exemplo «{}»). Para os levar, volte a "
        "carregar o XML a partir da pasta onde o Archicad o exportou",
        missing.size(), missing.front());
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

Status copy_parameter_files(std::string_view document, const std::optional<std::string>& source_path,
                            const fs::path& target, const ZoneStampChoices& choices) {
    const std::optional<fs::path> folder = source_folder_of(source_path);
    const fs::path target_folder = target.parent_path();
    if (!folder || target_folder.empty()) return {};
    for (const std::string& location : referenced_locations(document)) {
        fs::path from = *folder / location;
        const fs::path to = target_folder / location;
        if (!is_file(from)) {
            auto chosen = choices.find(location);
            if (chosen == choices.end() || !is_usable_location(chosen->second)) continue;
            from = *folder / chosen->second;
            // The stamp was there when the choice was checked: a stamp that vanished since is
            // a failure, since Archicad refuses the zone category without it.
            if (!is_file(from)) {
                return fail(fmt::format("Erro ao copiar {}: {}", from.string(), files::system_error_text(ENOENT)));
            }
        }
        // Exporting into the source folder: the file is already where it belongs.
        if (from.lexically_normal() == to.lexically_normal() || same_file(from, to)) continue;
        std::error_code ec;
        fs::create_directories(to.parent_path(), ec);
        if (ec) return fail(fmt::format("Erro ao criar {}: {}", to.parent_path().string(), ec.message()));
        auto bytes = files::read_file(from);
        if (!bytes.ok()) return fail(fmt::format("Erro ao copiar {}: {}", from.string(), bytes.error()));
        if (auto written = files::write_file_atomic(to, bytes.value()); !written.ok()) {
            return fail(fmt::format("Erro ao copiar {}: {}", from.string(), written.error().message));
        }
    }
    return {};
}

Result<ExportRun> run_attribute_export(const AppState& state, ExportScope scope) {
    auto [file, pens, revision, source, original] =
        read_together(state.new_side.file, state.pen_revision, state.attribute_revision, state.new_side.path,
                      state.original_side.path);
    if (!file) return fail("Carregue primeiro o XML dos atributos novos");
    DELVA_TRY(ExportedDocument exported, export_attribute_file(*file, *pens, *revision, scope));
    ExportRun run;
    run.document = std::move(exported.text);
    run.plan = std::move(exported.plan);
    if (source) run.source_path = *source;
    if (original) run.original_path = *original;
    run.plan.zone_stamps = read_zone_stamps(run.document, run.source_path);
    if (auto warning = missing_files_warning(run.document, run.source_path, run.plan.zone_stamps)) {
        run.plan.warnings.push_back(std::move(*warning));
    }
    return run;
}

Result<AttributeExportPlan> write_attribute_export(const AppState& state, const fs::path& path, ExportScope scope,
                                                   const ZoneStampChoices& choices) {
    DELVA_TRY(ExportRun run, run_attribute_export(state, scope));
    // Writing over the loaded file itself would replace the office's file by a partial one.
    for (const std::optional<std::string>& loaded : {run.source_path, run.original_path}) {
        if (loaded && !loaded->empty() && same_file(path, fs::path(*loaded))) {
            return fail("O destino é o próprio XML de atributos carregado: escolha outro ficheiro");
        }
    }
    DELVA_TRY_VOID(check_zone_stamp_choices(run.plan.zone_stamps, choices, run.source_path));
    if (auto written = files::write_file_atomic(path, run.document); !written.ok()) {
        return fail(fmt::format("Erro ao guardar {}: {}", path.string(), written.error().message));
    }
    DELVA_TRY_VOID(copy_parameter_files(run.document, run.source_path, path, choices));
    log::info(kTarget, "XML de atributos exportado: {} ({} atributos)", path.string(), run.plan.items.size());
    return std::move(run.plan);
}

}  // namespace delva

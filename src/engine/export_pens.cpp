/*
 * Rewrites one pen table's XML so that its pens stand in the order of the revision's slots and
 * carry the revision's edits. rewrite_pen_table finds the byte span of each pen, maps pen numbers
 * to spans, then goes through positions 1 to 255 and copies the chosen pen's span through
 * rewrite_xml. pen_field_text decides the new text of each field: color, width and description
 * follow the pen, while Index and a numbered Name follow the position.
 */
#include "engine/export_detail.hpp"

#include <algorithm>
#include <unordered_map>

#include "engine/xml_rewrite.hpp"
#include "util/numbers.hpp"

namespace delva {

namespace fs = std::filesystem;
using namespace export_detail;

namespace {

bool names_are(std::span<const std::string_view> names, std::initializer_list<std::string_view> expected) {
    // This form of std::equal compares lengths too, so a longer or shorter path does not match.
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
    // Positions count from 1. With slots {3, 1}, position 1 shows pen 3, position 2 pen 1 and
    // position 5 pen 5.
    return position - 1 < slots.size() ? slots[position - 1] : position;
}

}  // namespace

// An empty result means no new text for the field. `edit` may be null.
std::optional<std::string> pen_field_text(std::uint32_t position, const PenEdit* edit,
                                          std::span<const std::string_view> names, std::string_view text) {
    if (names_are(names, {"Index"})) return std::to_string(position);
    if (names.size() == 2 && names[0] == "RGBColor") {
        if (!edit || !edit->color) return std::nullopt;
        const Color& c = *edit->color;
        // 16 bits per channel in the file: 255 is 65535.
        if (names[1] == "Red") return std::to_string(std::uint32_t{c.r} * 257);
        // The factor is 65535 / 255 = 257, so 128 becomes 32896 and 0 stays 0.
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
    // "Pen 12" shown at position 3 becomes "Pen3", without the space.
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
            // The open elements include the event's own, at its start and its end tag: the root is
            // open[0], Pens open[1], Pen open[2]. The exact sizes below keep deeper elements out.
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
        // A pen without a readable index stays out of the map, so no position can pick it.
        if (it == fields.end()) continue;
        if (auto index = parse_u32(it->second)) by_index[*index] = i;
    }
    PenEditsByPen edits;
    // Keyed by the pen's number before the move, so an edit stays with its pen wherever the slots
    // put it.
    for (const PenEdit& e : revision.edits) {
        if (e.table == table) edits[e.pen] = &e;
    }

    auto piece = [text](std::size_t begin, std::size_t end) { return text.substr(begin, end - begin); };
    const std::string_view prefix = piece(*content_begin, spans.front().begin);
    // The layout between pens is that of the first gap; a single pen has no gap after it, so the
    // text before it serves.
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
        // A position whose pen the table lacks is passed over without a separator. With no slots
        // and pens 1 and 3 in the table, the written Index values are 1 and 3.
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

}  // namespace delva
